#include "rig/handlers.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/number.h"
#include "common/text.h"
#include "common/utf8.h"
#include "features/step_patterns.h"
#include "inspect/validator.h"
#include "rig/checks.h"
#include "rig/chord.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

namespace {

constexpr const char* kNothingRendered = "nothing has been rendered: a When step is missing";

Result<double> number(const Captures& captures, std::size_t index) {
  return parse_number(index < captures.size() ? std::string_view(captures[index]) : std::string_view());
}

std::string capture(const Captures& captures, std::size_t index) {
  return index < captures.size() ? captures[index] : std::string();
}

const Render* latest_of(const World& world) { return world.latest ? &*world.latest : nullptr; }

// "{} blocks, peak {}" of a render.
std::string blocks_and_peak(const Render& render) {
  return fmt::format("{} blocks, peak {}", render.blocks, db_text(peak_of(render)));
}

checks::Playing playing_of(const World& world) { return {world.block(), world.rate(), world.chord_notes.size()}; }

std::optional<checks::MemoryOutcome> memory_of(const World& world) {
  if (!world.memory_growth) return std::nullopt;
  return checks::MemoryOutcome{world.memory.size(), world.memory_trend, *world.memory_growth};
}

// A check that compares something in the world with the limit in the first capture.
template <class Check>
Result<std::string> with_limit(const Captures& captures, Check&& check) {
  auto limit = number(captures, 0);
  if (!limit) return error(limit.message());
  return check(*limit);
}


}  // namespace

Result<std::string> loaded(World& world, const Captures&) {
  if (Status done = world.load(); !done) return error(done.message());
  const host::PluginClass& info = *world.chosen_class();
  // CLAP leaves a descriptor's vendor and version optional: a blank one is left out of the note.
  std::string who = info.name;
  if (!info.vendor.empty()) who += fmt::format(" by {}", info.vendor);
  if (!info.version.empty()) who += fmt::format(", {}", info.version);
  return fmt::format("{} in {:.0f} ms", who, world.load_ms);
}

Result<std::string> runs_at(World& world, const Captures& captures) {
  auto rate = number(captures, 0);
  if (!rate) return error(rate.message());
  auto block = number(captures, 1);
  if (!block) return error(block.message());
  const std::size_t samples = steps::whole(*block);
  if (Status done = world.run_at(samples, *rate); !done) return error(done.message());
  return fmt::format("{} Hz, {} samples", num_text(*rate), samples);
}

Result<std::string> randomised(World& world, const Captures& captures) {
  auto seed = number(captures, 0);
  if (!seed) return error(seed.message());
  auto set = world.randomise(steps::whole<std::uint64_t>(*seed));
  if (!set) return error(set.message());
  if (*set == 0)
    return checks::nothing_to_check(world.stress, "nothing to set: no automatable parameter",
                                    "the plug-in lists no automatable parameter, so there is nothing to set");
  return fmt::format("{} parameters set", *set);
}

Result<std::string> transport(World& world, const Captures& captures) {
  const std::string word = capture(captures, 0);
  if (word == "playing") {
    world.playing = true;
  } else if (word == "stopped") {
    world.playing = false;
  } else {
    return error(fmt::format("the transport is playing or stopped, not \"{}\"", word));
  }
  return word;
}

Result<std::string> chord(World& world, const Captures& captures) {
  const std::string text = capture(captures, 0);
  auto notes = parse_chord_step(text);
  if (!notes) {
    return error(fmt::format("\"{}\" is not a list of MIDI note numbers (0 to 127) separated by commas", text));
  }
  world.chord_notes = std::move(*notes);
  return fmt::format("notes {}", text);
}

Result<std::string> rendered_with_tone(World& world, const Captures& captures) {
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  auto render = world.render(true, true, *seconds);
  if (!render) return error(render.message());
  return blocks_and_peak(*render);
}

Result<std::string> rendered_repeatedly(World& world, const Captures& captures) {
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  auto times = number(captures, 1);
  if (!times) return error(times.message());
  const std::size_t count = steps::whole(*times);
  auto render = world.render_repeated(true, true, count, *seconds);
  if (!render) return error(render.message());
  return fmt::format("{} runs of {}", count, blocks_and_peak(*render));
}

Result<std::string> rendered_silence(World& world, const Captures& captures) {
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  auto render = world.render(false, false, *seconds);
  if (!render) return error(render.message());
  return blocks_and_peak(*render);
}

Result<std::string> render_kept(World& world, const Captures& captures) {
  if (!world.latest) return error(kNothingRendered);
  const std::string name = capture(captures, 0);
  world.kept_renders.insert_or_assign(name, *world.latest);
  return fmt::format("kept as {}", name);
}

Result<std::string> state_kept(World& world, const Captures&) {
  if (Status done = world.keep_state(); !done) return error(done.message());
  return fmt::format("{} bytes, {} parameters noted", world.kept_state()->size(), world.kept_params.size());
}

Result<std::string> reloaded(World& world, const Captures&) {
  if (Status done = world.reload(); !done) return error(done.message());
  return fmt::format("a new instance in {:.0f} ms", world.load_ms);
}

Result<std::string> state_restored(World& world, const Captures&) {
  if (Status done = world.restore_state(); !done) return error(done.message());
  return std::string("restored");
}

Result<std::string> swept(World& world, const Captures&) {
  auto count = world.sweep();
  if (!count) return error(count.message());
  if (*count == 0)
    return world.not_applicable("nothing to sweep: no automatable parameter",
                                "the plug-in lists no automatable parameter, so there is nothing to sweep");
  if (!world.latest) return error(kNothingRendered);
  return fmt::format("{} parameters, {} blocks", *count, world.latest->blocks);
}

Result<std::string> editor_cycled(World& world, const Captures& captures) {
  auto times = number(captures, 0);
  if (!times) return error(times.message());
  const std::size_t count = steps::whole(*times);
  if (Status done = world.editor_cycles(count); !done) {
    // In the stress group the editor only sets the scene for what follows: a plug-in with none, or a
    // machine with no display, has nothing to open, which is no fault of the plug-in.
    const std::string_view why = done.message();
    if (world.stress && (why.ends_with("has no editor of its own") || why.find("no X display") != std::string_view::npos))
      return fmt::format("nothing to open: {}", why.substr(why.rfind(": ") + 2));
    return error(done.message());
  }
  const auto [width, height] = world.last_editor_size.value_or(std::pair<int, int>{0, 0});
  return fmt::format("{} cycles, editor {} by {} points", count, width, height);
}

Result<std::string> validator_run(World& world, const Captures&) {
  const host::PluginClass* chosen = world.chosen_class();
  const format::Outcome outcome =
      format::validate(world.bundle(), chosen ? chosen->id : world.class_choice().value_or(std::string()));
  world.store_validator_outcome(outcome.json());
  return outcome.evidence();
}

Result<std::string> validator_clean(World& world, const Captures&) {
  return checks::validator_clean(world.validator_outcome());
}

Result<std::string> loaded_within(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::loaded_within(world.load_ms, limit); });
}

Result<std::string> all_finite(World& world, const Captures&) { return checks::all_finite(latest_of(world)); }

Result<std::string> none_refused(World& world, const Captures&) { return checks::none_refused(latest_of(world)); }

Result<std::string> quieter_than(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::quieter_than(latest_of(world), limit); });
}

Result<std::string> louder_than(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::louder_than(latest_of(world), limit); });
}

Result<std::string> differs_by_less(World& world, const Captures& captures) {
  auto limit = number(captures, 1);
  if (!limit) return error(limit.message());
  return checks::differs_by_less(latest_of(world), world.kept_renders, capture(captures, 0), *limit);
}

Result<std::string> params_as_kept(World& world, const Captures& captures) {
  return with_limit(captures, [&](double tolerance) -> Result<std::string> {
    if (world.stress && world.kept_state() && !checks::any_restorable(world.kept_params))
      return std::string("nothing to compare: no parameter");
    if (world.kept_params.empty()) return checks::params_as_kept(world.kept_params, std::vector<Kept>{}, tolerance);
    return checks::params_as_kept(world.kept_params, world.snapshot(), tolerance);
  });
}

Result<std::string> render_cost_under(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::render_cost_under(latest_of(world), limit); });
}

Result<std::string> best_run_under_budget(World& world, const Captures&) {
  return checks::best_run_under_budget(world.runs, world.cpu_budget, playing_of(world));
}

Result<std::string> steady_under_budget(World& world, const Captures&) {
  return checks::steady_under_budget(latest_of(world), world.cpu_budget);
}

Result<std::string> best_run_under(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::best_run_under(world.runs, limit, playing_of(world)); });
}

Result<std::string> best_p99_under(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::best_p99_under(world.runs, limit); });
}

Result<std::string> steady_under(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::steady_under(latest_of(world), limit); });
}

Result<std::string> slowest_under(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::slowest_under(latest_of(world), limit); });
}

Result<std::string> memory_trend_under(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::memory_trend_under(memory_of(world), limit); });
}

Result<std::string> memory_growth_under(World& world, const Captures& captures) {
  return with_limit(captures, [&](double limit) { return checks::memory_growth_under(memory_of(world), limit); });
}

Result<std::string> plate_read(World& world, const Captures&) {
  auto name = world.read_plate();
  if (!name) return error(name.message());
  return fmt::format("the plate folder {}", *name);
}

Result<std::string> plate_checked(World& world, const Captures&) {
  auto count = world.check_plate();
  if (!count) return error(count.message());
  return fmt::format("{} controls", *count);
}

Result<std::string> plate_mapped(World& world, const Captures&) {
  auto lines = world.resolve_plate();
  if (!lines) return error(lines.message());
  if (lines->empty()) return error("the plate has no controls");
  return fmt::format("{}", fmt::join(*lines, ", "));
}
Result<std::string> app_open(World& world, const Captures&) {
  auto pid = world.open_app();
  if (!pid) return error(pid.message());
  return fmt::format("a test copy of Korvel, process {}", *pid);
}

Result<std::string> added_to_rack(World& world, const Captures&) {
  auto id = world.add_to_rack();
  if (!id) return error(id.message());
  return fmt::format("module {}", *id);
}

Result<std::string> plate_bound(World& world, const Captures& captures) {
  return with_limit(captures, [&](double wanted) -> Result<std::string> {
    auto count = world.bound_knobs();
    if (!count) return error(count.message());
    if (static_cast<double>(*count) < wanted)
      return error(fmt::format("{} knobs are bound, at least {} wanted", *count, num_text(wanted)));
    std::vector<std::string> lines;
    for (const Knob& k : world.knobs()) lines.push_back(fmt::format("{} on {} -> {}", k.control, k.knob, k.title));
    return fmt::format("{}", fmt::join(lines, ", "));
  });
}

Result<std::string> knobs_turned(World& world, const Captures& captures) {
  return with_limit(captures, [&](double share) -> Result<std::string> {
    auto count = world.turn_knobs(share);
    if (!count) return error(count.message());
    if (*count == 0) return error("the plate has no bound knob to turn");
    std::vector<std::string> lines;
    for (const Turned& t : world.turned())
      lines.push_back(fmt::format("{} {:.3f} -> {:.3f}{}", t.knob.knob, t.before, t.after,
                                  t.attempts >= 2 ? fmt::format(" (took {} presses)", t.attempts) : ""));
    return fmt::format("{}", fmt::join(lines, ", "));
  });
}

namespace {

constexpr const char* kNoneTurned = "no knob was turned: a When step is missing";

// The drag trace kept in a turned knob's note, as JSON text cut to `limit` characters.
std::string trace_of(const Turned& t, std::size_t limit) {
  const Json note = Json::parse(t.note, nullptr, false);
  std::string text = note.is_object() && note.contains("turn") ? note["turn"].dump() : "null";
  if (text.size() > limit) text = utf8_lossy(std::string_view(text).substr(0, limit));
  return text;
}

std::string parameter_of(const Knob& k) { return k.title.empty() ? std::to_string(k.id) : k.title; }

}  // namespace

Result<std::string> turned_moved(World& world, const Captures& captures) {
  return with_limit(captures, [&](double least) -> Result<std::string> {
    const auto& turned = world.turned();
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
    const std::vector<Turned> turned = world.turned();
    if (turned.empty()) return error(kNoneTurned);
    std::vector<std::string> off;
    for (const Turned& t : turned) {
      auto row = world.row_now(t.knob.knob);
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
  if (Status done = world.reopen_jam(); !done) return error(done.message());
  return std::string("reopened, plate bound again");
}

Result<std::string> turned_as_left(World& world, const Captures& captures) {
  return with_limit(captures, [&](double tolerance) -> Result<std::string> {
    const std::vector<Turned> turned = world.turned();
    if (turned.empty()) return error(kNoneTurned);
    std::vector<std::string> off;
    for (const Turned& t : turned) {
      auto now = world.param_now(t.knob.id);
      if (!now) return error(now.message());
      if (std::fabs(*now - t.after) > tolerance)
        off.push_back(fmt::format("{} was {:.4f}, is {:.4f}", parameter_of(t.knob), t.after, *now));
    }
    if (!off.empty()) return error(fmt::format("{}", fmt::join(off, "; ")));
    return fmt::format("{} parameters as they were left", turned.size());
  });
}

}  // namespace korvel::rig::handlers
