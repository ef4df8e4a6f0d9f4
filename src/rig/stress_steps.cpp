// The step handlers of the stress features.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/number.h"
#include "common/text.h"
#include "features/step_patterns.h"
#include "host/callback_threads.h"
#include "rig/checks.h"
#include "rig/handlers.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

namespace {

constexpr double kCleanSeconds = 1;
constexpr std::uint64_t kPieceSeed = 100;  // the random values the parameters are moved to first
constexpr std::uint64_t kHostingSeed = 21;  // the values the host's UI thread sets

Result<double> number(const Captures& captures, std::size_t index) {
  return parse_number(index < captures.size() ? std::string_view(captures[index]) : std::string_view());
}

// "1,3,7": whole numbers from 1, separated by commas.
Result<std::vector<std::int32_t>> sizes_of(const std::string& text) {
  std::vector<std::int32_t> out;
  for (const std::string& piece : split(text, ',')) {
    auto n = parse_number(piece);
    if (!n || *n < 1 || *n > 1048576 || *n != static_cast<double>(static_cast<std::int32_t>(*n)))
      return error(fmt::format("\"{}\" is not a list of byte counts such as 1,3,7", text));
    out.push_back(static_cast<std::int32_t>(*n));
  }
  if (out.empty()) return error(fmt::format("\"{}\" is not a list of byte counts such as 1,3,7", text));
  return out;
}

Result<std::string> nothing_to_automate(World& world) {
  return world.not_applicable("nothing to automate: no automatable parameter",
                              "the plug-in lists no automatable parameter, so there is nothing to automate");
}

}  // namespace

Result<std::string> restored_in_pieces(World& world, const Captures& captures) {
  auto sizes = sizes_of(captures.empty() ? std::string() : captures[0]);
  if (!sizes) return error(sizes.message());
  auto tolerance = number(captures, 1);
  if (!tolerance) return error(tolerance.message());
  // Where the format has a host hand a state over whole, what the plug-in makes of one in pieces is a
  // note on the scenario, never a fault, and a refusal that changed its state a finding of the kind
  // "state-in-pieces", which the scenario may declare a warning. Where a host may hand it over a few bytes a read, a refusal or a misreading is a fault.
  const host::StateReads reads = world.state_reads();
  // Where a plug-in reads no stream of bytes at all, there are no pieces to hand over.
  if (!world.capabilities().state_streams)
    return world.not_applicable(fmt::format("no state in pieces: {}", reads.rule),
                                fmt::format("the state cannot be read in pieces: {}", reads.rule));
  std::vector<std::string> refused, taken, differ;
  std::string misread;  // how the first of those reads left the parameters
  std::optional<std::string> half_way;  // the first refusal that still changed the plug-in's state
  for (std::int32_t size : *sizes) {
    auto read = world.restore_in_pieces(size, kPieceSeed + static_cast<std::uint64_t>(size));
    if (!read) return error(read.message());
    if (read->half_way) {
      if (reads.in_pieces) return error(*read->half_way);
      if (!half_way) half_way = read->half_way;
    }
    if (!read->taken) {
      refused.push_back(std::to_string(size));
      continue;
    }
    taken.push_back(std::to_string(size));
    if (!checks::any_restorable(world.kept_params)) continue;
    auto same = checks::params_as_kept(world.kept_params, read->params, *tolerance);
    if (same) continue;
    differ.push_back(std::to_string(size));
    if (misread.empty()) misread = same.message();
  }
  if (reads.in_pieces && !refused.empty())
    return error(fmt::format("state read {} bytes at a time refused ({})", fmt::join(refused, ", "), reads.rule));
  if (reads.in_pieces && !differ.empty())
    return error(fmt::format("state read {} bytes at a time {} ({})", fmt::join(differ, ", "), misread, reads.rule));
  std::string note = "state read in pieces: ";
  if (!refused.empty()) {
    if (!taken.empty()) note += fmt::format("{} bytes at a time ", fmt::join(refused, ", "));
    note += fmt::format("refused ({})", reads.rule);
  }
  if (!taken.empty()) {
    if (!refused.empty()) note += fmt::format("; {} bytes at a time ", fmt::join(taken, ", "));
    note += "taken";
  }
  if (!differ.empty())
    note += fmt::format(", yet read {} bytes at a time {}", fmt::join(differ, ", "), misread);
  world.note(note);
  if (half_way) return world.finding(std::string(World::kStateInPieces), *half_way);
  return note;
}

Result<std::string> bad_states_given(World& world, const Captures& captures) {
  auto seed = number(captures, 0);
  if (!seed) return error(seed.message());
  return world.give_bad_states(steps::whole<std::uint64_t>(*seed));
}

Result<std::string> still_renders(World& world, const Captures&) {
  auto render = world.render(true, true, kCleanSeconds);
  if (!render) return error(render.message());
  if (auto refused = checks::none_refused(&*render); !refused) return refused;
  if (auto finite = checks::all_finite(&*render); !finite) return finite;
  return fmt::format("{} s clean, peak {}", num_text(kCleanSeconds), db_text(peak_of(*render)));
}

Result<std::string> rendered_random_blocks(World& world, const Captures& captures) {
  if (const auto rule = world.loaded() ? world.instance()->fixed_block_rule() : std::nullopt)
    return world.not_applicable(fmt::format("no blocks of random length: {}", *rule),
                                fmt::format("blocks of random length cannot be given: {}", *rule));
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  auto seed = number(captures, 1);
  if (!seed) return error(seed.message());
  auto render = world.render_random_blocks(*seconds, steps::whole<std::uint64_t>(*seed));
  if (!render) return error(render.message());
  return fmt::format("{} blocks of 1 to {} samples, peak {}", render->blocks, world.block(), db_text(peak_of(*render)));
}

Result<std::string> presets_rendered(World& world, const Captures& captures) {
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  auto rendered = world.render_presets(*seconds);
  if (!rendered) return error(rendered.message());
  if (rendered->empty())
    return world.not_applicable("no presets: the plug-in gives none of its own that korvel loads (an LV2 plug-in's pset:Preset)",
                                "the plug-in gives no presets of its own that korvel loads");
  return fmt::format("{} preset{} loaded, {} s clean after each: {}", rendered->size(), rendered->size() == 1 ? "" : "s",
                     num_text(*seconds), fmt::join(*rendered, ", "));
}

Result<std::string> effect_differs_by_less(World& world, const Captures& captures) {
  if (!world.is_effect())
    return std::string("not compared: not a plain effect (an instrument's voices may start and keep state of their own)");
  auto limit = number(captures, 1);
  if (!limit) return error(limit.message());
  const std::string name = captures.empty() ? std::string() : captures[0];
  auto verdict = checks::differs_by_less(world.latest ? &*world.latest : nullptr, world.kept_renders, name, *limit);
  if (verdict || !world.latest) return verdict;
  const auto kept = world.kept_renders.find(name);
  if (kept == world.kept_renders.end()) return verdict;
  std::string message = verdict.message();
  if (auto where = checks::where_it_differs(*world.latest, kept->second, *limit)) message += "; " + *where;
  // Where a control holds for a whole call, a plug-in that works on its controls once a call renders
  // other blocks otherwise until that work settles: a finding of the kind "settling-controls" when the
  // render was in blocks of random length and the difference ended early, which the scenario may
  // declare a warning. One that lasts, or a sample that is not finite, stays a failure.
  if (world.capabilities().call_rate_controls && !world.latest->block_starts.empty())
    if (auto settled = checks::settled_early(*world.latest, kept->second, *limit))
      return world.finding(std::string(World::kSettlingControls),
                           fmt::format("{}; {}: its controls settled after the start, at the control rate its calls' "
                                       "lengths set, as {} lets a plug-in",
                                       message, *settled, world.format_words().display));
  return error(message);
}

Result<std::string> set_up_again(World& world, const Captures& captures) {
  auto rate = number(captures, 0);
  if (!rate) return error(rate.message());
  auto block = number(captures, 1);
  if (!block) return error(block.message());
  const std::size_t samples = steps::whole(*block);
  if (Status done = world.reactivate(samples, *rate); !done) return error(done.message());
  return fmt::format("{} Hz, at most {} samples, on the same instance", num_text(*rate), samples);
}

Result<std::string> rendered_while_hosting(World& world, const Captures& captures) {
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  return world.render_while_hosting(*seconds, kHostingSeed);
}

Result<std::string> no_audio_thread_callbacks(World&, const Captures&) {
  const host::CallbackTally calls = host::audio_thread_callbacks();
  if (calls.count > 0) return error(host::callback_finding(calls));
  return std::string("every host callback came from outside the process calls");
}

Result<std::string> rendered_automated(World& world, const Captures& captures) {
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  auto seed = number(captures, 1);
  if (!seed) return error(seed.message());
  auto render = world.render_automated(*seconds, steps::whole<std::uint64_t>(*seed));
  if (!render) return error(render.message());
  if (world.automated->empty()) return nothing_to_automate(world);
  return fmt::format("{} parameters moved in {} blocks, peak {}", world.automated->size(), render->blocks,
                     db_text(peak_of(*render)));
}

Result<std::string> params_at_last_points(World& world, const Captures& captures) {
  auto tolerance = number(captures, 0);
  if (!tolerance) return error(tolerance.message());
  if (!world.automated) return error("no parameter was automated: a When step is missing");
  if (world.automated->empty()) return nothing_to_automate(world);
  auto controller = checks::params_as_kept(*world.automated, world.snapshot(), *tolerance);
  if (!controller) return error(fmt::format("the controller: {}", controller.message()));
  auto held = world.params_from_processor();
  if (!held) return error(held.message());
  if (!*held) return fmt::format("{} (one object plays controller and processor)", *controller);
  auto processor = checks::params_as_kept(*world.automated, **held, *tolerance);
  if (!processor) return error(fmt::format("the processor's state: {}", processor.message()));
  return fmt::format("{}; the processor's state agrees", *controller);
}

Result<std::string> offered_buses(World& world, const Captures& captures) {
  return world.offer_buses(captures.empty() ? std::string() : captures[0]);
}

Result<std::string> aux_switched(World& world, const Captures&) { return world.switch_aux_buses(); }

}  // namespace korvel::rig::handlers
