#include "rig/handlers.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/number.h"
#include "common/text.h"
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
  // a note or MIDI effect gives no sound at all: its level is nothing to judge
  if (world.loaded() && !world.has_audio_output())
    return world.not_applicable_anywhere("nothing to hear: the plug-in has no audio output");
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
namespace {

RackSteps given_rack_steps{};

Result<std::string> rack_step(Step RackSteps::*step, World& world, const Captures& captures) {
  const Step given = given_rack_steps.*step;
  if (!given) return error("this korvel was built without the Korvel Rack steps");
  return given(world, captures);
}

}  // namespace

void give_rack_steps(const RackSteps& steps) { given_rack_steps = steps; }

Result<std::string> app_open(World& world, const Captures& c) { return rack_step(&RackSteps::app_open, world, c); }
Result<std::string> added_to_rack(World& world, const Captures& c) { return rack_step(&RackSteps::added_to_rack, world, c); }
Result<std::string> plate_bound(World& world, const Captures& c) { return rack_step(&RackSteps::plate_bound, world, c); }
Result<std::string> knobs_turned(World& world, const Captures& c) { return rack_step(&RackSteps::knobs_turned, world, c); }
Result<std::string> turned_moved(World& world, const Captures& c) { return rack_step(&RackSteps::turned_moved, world, c); }
Result<std::string> rows_agree(World& world, const Captures& c) { return rack_step(&RackSteps::rows_agree, world, c); }
Result<std::string> jam_reopened(World& world, const Captures& c) { return rack_step(&RackSteps::jam_reopened, world, c); }
Result<std::string> turned_as_left(World& world, const Captures& c) { return rack_step(&RackSteps::turned_as_left, world, c); }

}  // namespace korvel::rig::handlers
