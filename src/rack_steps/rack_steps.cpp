// The rack steps: a test copy of Korvel, the plug-in added to it as a module, its plate's knobs
// dragged by hand and read back, and its jam left and reopened. What they keep between steps is the
// world's rack extension.
#include "rack_steps/rack_steps.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/channels.h"
#include "app/drag.h"
#include "common/text.h"
#include "common/utf8.h"
#include "rig/handlers.h"
#include "rig/world.h"

namespace korvel::rack_steps {

namespace fs = std::filesystem;
using rig::Fault;
using rig::World;
using rig::handlers::Captures;
using rig::handlers::with_limit;

namespace {

// A plate knob the rack bound to a parameter.
struct Knob {
  std::string control;  // the plate control's id
  std::string knob;     // the knob's key within the module
  std::string title;    // the bound parameter's title ("" when the rack gives none)
  std::uint64_t id = 0; // the bound parameter's id
};

// One knob turned by the rig.
struct Turned {
  Knob knob;
  std::string note;     // {"row_after":…,"attempts":…,"turn":…}
  double before = 0;
  double after = 0;
  std::uint32_t attempts = 0;
};

// What the rack steps keep in the world: the test copy, the module it made, the bound and turned knobs.
struct Rack : World::Extension {
  std::unique_ptr<app::App> app;
  std::optional<std::string> module;
  std::vector<Knob> knobs;
  std::vector<Turned> turned;
};

Rack& rack_of(World& world) {
  auto& extension = world.rack_extension();
  if (!extension) extension = std::make_unique<Rack>();
  return dynamic_cast<Rack&>(*extension);
}

constexpr const char* kNotOpen = "Korvel is not open: a Given step is missing";
using Clock = std::chrono::steady_clock;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::optional<double> number_of(const Json& j) {
  if (j.is_number()) return j.get<double>();
  return std::nullopt;
}

// Appends one line to turns.jsonl in the folder KORVEL_VERIFY_TRACE names; failures ignored.
void trace_turn(const Json& line) {
  const char* folder = std::getenv("KORVEL_VERIFY_TRACE");
  if (!folder || !*folder) return;
  const fs::path file = fs::path(folder) / "turns.jsonl";
  std::error_code ec;
  const bool fresh = !fs::exists(file, ec);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return;
  out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out.close();
  if (fresh)
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                        fs::perms::others_read | fs::perms::others_write,
                    ec);
}

// Opens a test copy on the plate folder and keeps it (dropping a previous one); answers its pid.
Result<std::uint32_t> open_app(World& world) {
  Rack& rack = rack_of(world);
  std::optional<fs::path> folder;
  if (world.plate_folder) {
    std::error_code ec;
    fs::path canonical = fs::canonical(*world.plate_folder, ec);
    if (!ec) folder = canonical;
  }
  rack.app.reset();  // the previous copy quits first
  const host::PluginClass* chosen = world.chosen_class();
  auto opened = app::open(folder, app::UnderTest{world.bundle(), chosen ? chosen->id : std::string()});
  if (!opened) return error(opened.message());
  rack.app = std::make_unique<app::App>(std::move(*opened));
  return rack.app->pid;
}

Result<const app::App*> app(const World& world) {
  const Rack* rack = dynamic_cast<const Rack*>(world.rack_extension());
  if (!rack || !rack->app) return error(kNotOpen);
  return rack->app.get();
}

Result<std::string> module(const World& world) {
  const Rack* rack = dynamic_cast<const Rack*>(world.rack_extension());
  if (!rack || !rack->module) return error("the plug-in was never added to the rack: a Given step is missing");
  return *rack->module;
}

Result<std::string> add_to_rack(World& world) {
  Rack& rack = rack_of(world);
  if (!world.loaded()) return error("the plug-in is not loaded: a Given step is missing");
  auto a = app(world);
  if (!a) return error(a.message());
  const host::PluginClass& info = *world.chosen_class();
  auto result = app::loom(**a, "plugin.module-add",
                          Json{{"host", info.id}, {"product", info.is_instrument() ? "vst3-instrument" : "vst3-effect"}});
  if (!result) return error(result.message());
  if (result->is_object() && result->contains("module") && (*result)["module"].is_string()) {
    rack.module = (*result)["module"].get<std::string>();
    return *rack.module;
  }
  return error(fmt::format("Korvel added the plug-in but named no module: {}",
                           result->dump(-1, ' ', false, Json::error_handler_t::replace)));
}

Result<std::size_t> bound_knobs(World& world) {
  Rack& rack = rack_of(world);
  auto a = app(world);
  if (!a) return error(a.message());
  auto id = module(world);
  if (!id) return error(id.message());
  const Json params{{"module", *id}};
  const auto start = Clock::now();
  Json plate;
  for (;;) {
    auto answer = app::loom(**a, "plugin.hosted-plate", params);
    if (!answer) return error(answer.message());
    plate = answer->is_object() && answer->contains("plate") ? (*answer)["plate"] : Json();
    if (!plate.is_null() || Clock::now() - start >= std::chrono::seconds(15)) break;
    pause_ms(750);
  }
  if (plate.is_null()) {
    auto listed = app::loom(**a, "plugin.hosted-params", params);
    const std::string why =
        listed ? fmt::format("the plug-in is there with {} parameters",
                             listed->is_object() && listed->contains("params") && (*listed)["params"].is_array()
                                 ? (*listed)["params"].size()
                                 : 0)
               : fmt::format("and the plug-in does not answer: {}", listed.message());
    return error(fmt::format("Korvel found no plate for this module after 15 seconds ({})", why));
  }
  if (!(plate.is_object() && plate.contains("bound") && plate["bound"] == true)) {
    const bool said = plate.is_object() && plate.contains("says") && plate["says"].is_string();
    return error(fmt::format("Korvel did not bind the plate: {}",
                             said ? plate["says"].get<std::string>() : std::string("it gave no reason")));
  }
  std::vector<Knob> knobs;
  if (plate.contains("knobs") && plate["knobs"].is_array())
    for (const Json& k : plate["knobs"]) {
      if (!k.is_object() || !k.contains("control") || !k["control"].is_string() || !k.contains("knob") ||
          !k["knob"].is_string() || !k.contains("id") || !k["id"].is_number_unsigned())
        continue;
      knobs.push_back({k["control"].get<std::string>(), k["knob"].get<std::string>(),
                       k.contains("title") && k["title"].is_string() ? k["title"].get<std::string>() : "",
                       k["id"].get<std::uint64_t>()});
    }
  rack.knobs = std::move(knobs);
  return rack.knobs.size();
}

Result<double> param_now(World& world, std::uint64_t id) {
  auto a = app(world);
  if (!a) return error(a.message());
  auto m = module(world);
  if (!m) return error(m.message());
  auto answer = app::loom(**a, "plugin.hosted-params", Json{{"module", *m}});
  if (!answer) return error(answer.message());
  if (answer->is_object() && answer->contains("params") && (*answer)["params"].is_array())
    for (const Json& p : (*answer)["params"])
      if (p.is_object() && p.contains("id") && p["id"].is_number_unsigned() && p["id"].get<std::uint64_t>() == id) {
        if (auto v = p.contains("value") ? number_of(p["value"]) : std::nullopt) return *v;
        break;
      }
  return error(fmt::format("the plug-in in the rack lists no parameter {}", id));
}

Result<double> row_now(World& world, const std::string& knob) {
  auto m = module(world);
  if (!m) return error(m.message());
  auto a = app(world);
  if (!a) return error(a.message());
  const std::string key = fmt::format("{}.{}", *m, knob);
  auto answer = app::loom(**a, "plugin.state", Json::object());
  if (!answer) return error(answer.message());
  Json row;
  const Json& r = *answer;
  if (r.is_object() && r.contains("state") && r["state"].is_object() && r["state"].contains("params") &&
      r["state"]["params"].is_object() && r["state"]["params"].contains(key) && !r["state"]["params"][key].is_null())
    row = r["state"]["params"][key];
  else if (r.is_object() && r.contains("params") && r["params"].is_object() && r["params"].contains(key))
    row = r["params"][key];
  if (auto v = number_of(row)) return *v;
  if (row.is_object() && row.contains("value"))
    if (auto v = number_of(row["value"])) return *v;
  return error(fmt::format("the rack's state holds no row {}", key));
}

Result<std::size_t> turn_knobs(World& world, double share) {
  Rack& rack = rack_of(world);
  if (rack.knobs.empty())
    if (auto bound = bound_knobs(world); !bound) return error(bound.message());
  auto m = module(world);
  if (!m) return error(m.message());
  rack.turned.clear();
  const int drags = std::getenv("KORVEL_VERIFY_NO_RETRY") ? 1 : 3;
  const bool dead = world.fault() == Fault::dead_knob;
  for (const Knob& knob : rack.knobs) {
    auto before = param_now(world, knob.id);
    if (!before) return error(before.message());
    double after = *before;
    std::uint32_t attempts = 0;
    Json trace;
    if (dead) {
      attempts = 1;
    } else {
      const double s = *before > 0.5 ? -share : share;
      while (attempts < static_cast<std::uint32_t>(drags)) {
        if (attempts > 0) pause_ms(500);
        auto a = app(world);
        if (!a) return error(a.message());
        auto dragged = app::turn(**a, fmt::format("{}.{}", *m, knob.knob), s);
        ++attempts;
        if (!dragged) return error(dragged.message());
        trace = std::move(*dragged);
        auto now = param_now(world, knob.id);
        if (!now) return error(now.message());
        after = *now;
        if (std::fabs(after - *before) >= 0.05) break;
      }
    }
    auto row = row_now(world, knob.knob);
    const Json row_json = row ? Json(*row) : Json();
    const std::string note = fmt::format("{{\"row_after\":{},\"attempts\":{},\"turn\":{}}}", row_json.dump(), attempts,
                                         trace.dump(-1, ' ', false, Json::error_handler_t::replace));
    trace_turn(Json{{"after", after},
                    {"attempts", attempts},
                    {"before", *before},
                    {"knob", knob.control},
                    {"moved", std::fabs(after - *before) >= 0.1},
                    {"row_after", row_json},
                    {"trace", trace}});
    rack.turned.push_back({knob, note, *before, after, attempts});
  }
  return rack.turned.size();
}

Status reopen_jam(World& world) {
  Rack& rack = rack_of(world);
  auto a = app(world);
  if (!a) return error(a.message());
  if (auto made = app::loom(**a, "shell.jam.create", Json{{"name", "verify-other"}}); !made) return error(made.message());
  pause_ms(1500);
  if (auto opened = app::loom(**a, "shell.jam.open", Json{{"name", "verify"}}); !opened) return error(opened.message());
  auto m = module(world);
  if (!m) return error(m.message());
  Result<Json> last = Json();
  for (const auto until = Clock::now() + std::chrono::seconds(40); Clock::now() < until;) {
    pause_ms(500);
    auto still = app(world);
    if (!still) return error(still.message());
    last = app::loom(**still, "plugin.hosted-plate", Json{{"module", *m}});
    if (last && last->is_object() && last->contains("plate") && (*last)["plate"].is_object() &&
        (*last)["plate"].contains("bound") && (*last)["plate"]["bound"] == true) {
      if (world.fault() == Fault::forget && !rack.turned.empty()) {
        const Turned& first = rack.turned.front();
        (void)app::loom(**still, "plugin.param-set",
                        Json{{"key", fmt::format("{}.{}", *m, first.knob.knob)}, {"value", first.before}});
        pause_ms(400);
      }
      return {};
    }
  }
  if (!last) return error(fmt::format("after reopening, the module did not come back: {}", last.message()));
  const Json plate = last->is_object() && last->contains("plate") ? (*last)["plate"] : Json();
  const bool said = plate.is_object() && plate.contains("says") && plate["says"].is_string();
  return error(fmt::format("after reopening, the plate was not bound again: {}",
                           said ? plate["says"].get<std::string>() : std::string("no plate")));
}

Result<std::string> app_open(World& world, const Captures&) {
  auto pid = open_app(world);
  if (!pid) return error(pid.message());
  return fmt::format("a test copy of Korvel, process {}", *pid);
}

Result<std::string> added_to_rack(World& world, const Captures&) {
  auto id = add_to_rack(world);
  if (!id) return error(id.message());
  return fmt::format("module {}", *id);
}

Result<std::string> plate_bound(World& world, const Captures& captures) {
  return with_limit(captures, [&](double wanted) -> Result<std::string> {
    auto count = bound_knobs(world);
    if (!count) return error(count.message());
    if (static_cast<double>(*count) < wanted)
      return error(fmt::format("{} knobs are bound, at least {} wanted", *count, num_text(wanted)));
    std::vector<std::string> lines;
    for (const Knob& k : rack_of(world).knobs) lines.push_back(fmt::format("{} on {} -> {}", k.control, k.knob, k.title));
    return fmt::format("{}", fmt::join(lines, ", "));
  });
}

Result<std::string> knobs_turned(World& world, const Captures& captures) {
  return with_limit(captures, [&](double share) -> Result<std::string> {
    auto count = turn_knobs(world, share);
    if (!count) return error(count.message());
    if (*count == 0) return error("the plate has no bound knob to turn");
    std::vector<std::string> lines;
    for (const Turned& t : rack_of(world).turned)
      lines.push_back(fmt::format("{} {:.3f} -> {:.3f}{}", t.knob.knob, t.before, t.after,
                                  t.attempts >= 2 ? fmt::format(" (took {} presses)", t.attempts) : ""));
    return fmt::format("{}", fmt::join(lines, ", "));
  });
}

constexpr const char* kNoneTurned = "no knob was turned: a When step is missing";

// The drag trace kept in a turned knob's note, as JSON text cut to `limit` characters.
std::string trace_of(const Turned& t, std::size_t limit) {
  const Json note = Json::parse(t.note, nullptr, false);
  std::string text = note.is_object() && note.contains("turn") ? note["turn"].dump() : "null";
  if (text.size() > limit) text = utf8_lossy(std::string_view(text).substr(0, limit));
  return text;
}

std::string parameter_of(const Knob& k) { return k.title.empty() ? std::to_string(k.id) : k.title; }

Result<std::string> turned_moved(World& world, const Captures& captures) {
  return with_limit(captures, [&](double least) -> Result<std::string> {
    const auto& turned = rack_of(world).turned;
    if (turned.empty()) return error(kNoneTurned);
    std::vector<std::string> still;
    double smallest = INFINITY;
    for (const Turned& t : turned) {
      const double moved = std::fabs(t.after - t.before);
      smallest = std::min(smallest, moved);
      if (moved < least)
        still.push_back(fmt::format("{} ({}) went {:.3f} -> {:.3f} [trace {}]", t.knob.knob, parameter_of(t.knob),
                                    t.before, t.after, trace_of(t, 1800)));
    }
    if (!still.empty())
      return error(fmt::format("{} of {} knobs did not move the plug-in: {}", still.size(), turned.size(),
                               fmt::join(still, "; ")));
    return fmt::format("{} parameters moved, the least by {:.3f}", turned.size(), smallest);
  });
}

Result<std::string> rows_agree(World& world, const Captures& captures) {
  return with_limit(captures, [&](double tolerance) -> Result<std::string> {
    const std::vector<Turned> turned = rack_of(world).turned;
    if (turned.empty()) return error(kNoneTurned);
    std::vector<std::string> off;
    for (const Turned& t : turned) {
      auto row = row_now(world, t.knob.knob);
      if (!row)
        off.push_back(fmt::format("{}: {}", t.knob.knob, row.message()));
      else if (std::fabs(*row - t.after) > tolerance)
        off.push_back(fmt::format("{}: the rack says {:.4f}, the plug-in {:.4f}", t.knob.knob, *row, t.after));
    }
    if (!off.empty()) return error(fmt::format("{}", fmt::join(off, "; ")));
    return fmt::format("{} rows agree", turned.size());
  });
}

Result<std::string> jam_reopened(World& world, const Captures&) {
  if (Status done = reopen_jam(world); !done) return error(done.message());
  return std::string("reopened, plate bound again");
}

Result<std::string> turned_as_left(World& world, const Captures& captures) {
  return with_limit(captures, [&](double tolerance) -> Result<std::string> {
    const std::vector<Turned> turned = rack_of(world).turned;
    if (turned.empty()) return error(kNoneTurned);
    std::vector<std::string> off;
    for (const Turned& t : turned) {
      auto now = param_now(world, t.knob.id);
      if (!now) return error(now.message());
      if (std::fabs(*now - t.after) > tolerance)
        off.push_back(fmt::format("{} was {:.4f}, is {:.4f}", parameter_of(t.knob), t.after, *now));
    }
    if (!off.empty()) return error(fmt::format("{}", fmt::join(off, "; ")));
    return fmt::format("{} parameters as they were left", turned.size());
  });
}

}  // namespace

void give() {
  rig::handlers::give_rack_steps({app_open, added_to_rack, plate_bound, knobs_turned, turned_moved, rows_agree,
                                  jam_reopened, turned_as_left});
}

const app::App* app_of(const World& world) {
  const auto open = app(world);
  return open ? *open : nullptr;
}

}  // namespace korvel::rack_steps
