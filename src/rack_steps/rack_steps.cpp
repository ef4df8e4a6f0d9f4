// The rack steps: a test copy of Korvel, the plug-in added to it as a module, its plate's knobs
// dragged by hand and read back, and its jam left and reopened.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/channels.h"
#include "app/drag.h"
#include "rig/world.h"

namespace korvel::rig {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

Result<std::uint32_t> World::open_app() {
  std::optional<fs::path> folder;
  if (plate_folder) {
    std::error_code ec;
    fs::path canonical = fs::canonical(*plate_folder, ec);
    if (!ec) folder = canonical;
  }
  app_.reset();  // the previous copy quits first
  const host::PluginClass* chosen = chosen_class();
  auto opened = app::open(folder, app::UnderTest{bundle_, chosen ? chosen->id : std::string()});
  if (!opened) return error(opened.message());
  app_ = std::make_unique<app::App>(std::move(*opened));
  return app_->pid;
}

Result<const app::App*> World::app() const {
  if (!app_) return error(kNotOpen);
  return app_.get();
}

Result<std::string> World::module() const {
  if (!module_) return error("the plug-in was never added to the rack: a Given step is missing");
  return *module_;
}

Result<std::string> World::add_to_rack() {
  if (!loaded()) return error("the plug-in is not loaded: a Given step is missing");
  auto a = app();
  if (!a) return error(a.message());
  const host::PluginClass& info = *chosen_class();
  auto result = app::loom(**a, "plugin.module-add",
                          Json{{"host", info.id}, {"product", info.is_instrument() ? "vst3-instrument" : "vst3-effect"}});
  if (!result) return error(result.message());
  if (result->is_object() && result->contains("module") && (*result)["module"].is_string()) {
    module_ = (*result)["module"].get<std::string>();
    return *module_;
  }
  return error(fmt::format("Korvel added the plug-in but named no module: {}",
                           result->dump(-1, ' ', false, Json::error_handler_t::replace)));
}

Result<std::size_t> World::bound_knobs() {
  auto a = app();
  if (!a) return error(a.message());
  auto id = module();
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
  knobs_ = std::move(knobs);
  return knobs_.size();
}

Result<double> World::param_now(std::uint64_t id) {
  auto a = app();
  if (!a) return error(a.message());
  auto m = module();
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

Result<double> World::row_now(const std::string& knob) {
  auto m = module();
  if (!m) return error(m.message());
  auto a = app();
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

Result<std::size_t> World::turn_knobs(double share) {
  if (knobs_.empty())
    if (auto bound = bound_knobs(); !bound) return error(bound.message());
  auto m = module();
  if (!m) return error(m.message());
  turned_.clear();
  const int drags = std::getenv("KORVEL_VERIFY_NO_RETRY") ? 1 : 3;
  const bool dead = fault_ == Fault::dead_knob;
  for (const Knob& knob : knobs_) {
    auto before = param_now(knob.id);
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
        auto a = app();
        if (!a) return error(a.message());
        auto dragged = app::turn(**a, fmt::format("{}.{}", *m, knob.knob), s);
        ++attempts;
        if (!dragged) return error(dragged.message());
        trace = std::move(*dragged);
        auto now = param_now(knob.id);
        if (!now) return error(now.message());
        after = *now;
        if (std::fabs(after - *before) >= 0.05) break;
      }
    }
    auto row = row_now(knob.knob);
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
    turned_.push_back({knob, note, *before, after, attempts});
  }
  return turned_.size();
}

Status World::reopen_jam() {
  auto a = app();
  if (!a) return error(a.message());
  if (auto made = app::loom(**a, "shell.jam.create", Json{{"name", "verify-other"}}); !made) return error(made.message());
  pause_ms(1500);
  if (auto opened = app::loom(**a, "shell.jam.open", Json{{"name", "verify"}}); !opened) return error(opened.message());
  auto m = module();
  if (!m) return error(m.message());
  Result<Json> last = Json();
  for (const auto until = Clock::now() + std::chrono::seconds(40); Clock::now() < until;) {
    pause_ms(500);
    auto still = app();
    if (!still) return error(still.message());
    last = app::loom(**still, "plugin.hosted-plate", Json{{"module", *m}});
    if (last && last->is_object() && last->contains("plate") && (*last)["plate"].is_object() &&
        (*last)["plate"].contains("bound") && (*last)["plate"]["bound"] == true) {
      if (fault_ == Fault::forget && !turned_.empty()) {
        const Turned& first = turned_.front();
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

}  // namespace korvel::rig
