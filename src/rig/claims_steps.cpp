// The step handlers of the claims features: latency, tail and sample rates, each what the plug-in
// reports of itself held against what it does.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/number.h"
#include "common/text.h"
#include "rig/claims.h"
#include "rig/handlers.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

namespace {

constexpr const char* kNoBurst = "no noise burst has been rendered: a When step is missing";
constexpr double kFollowsFrom = 0.5;  // the least match at which the output follows its input
constexpr double kSearchPast = 0.5;   // seconds of delay searched past the reported latency
constexpr double kLongTailTimes = 10;  // a reported tail this many times the sound's, and a second more, is long
constexpr std::size_t kWithin = 1;     // samples a measured delay may be off the reported latency

Result<double> number(const Captures& captures, std::size_t index) {
  return parse_number(index < captures.size() ? std::string_view(captures[index]) : std::string_view());
}

// A whole number of samples from a capture: 0 to a million.
Result<std::size_t> samples_capture(const Captures& captures, std::size_t index) {
  auto n = number(captures, index);
  if (!n) return error(n.message());
  if (!(*n >= 0) || *n > 1e6) return error(fmt::format("\"{}\" is not a number of samples", captures[index]));
  return static_cast<std::size_t>(*n);
}

std::string samples_text(std::size_t n) { return fmt::format("{} {}", n, n == 1 ? "sample" : "samples"); }

// What a reported latency says: "reports 64 samples", or why it reports none.
std::string reported_words(const host::Reported& latency) {
  if (!latency.samples) return fmt::format("it reports no latency ({})", latency.none);
  if (*latency.samples == 0) return "it reports no latency";
  return fmt::format("it reports a latency of {}", samples_text(*latency.samples));
}

// The delay of the latest burst render against what `latency` reports, within `tolerance`.
Result<std::string> delay_against(World& world, const host::Reported& latency, std::size_t tolerance) {
  const World::Through& through = *world.through;
  const Render& render = *world.latest;
  if (!(peak_of(render) > 0))
    return world.not_applicable("no delay to measure: the output is silent with a signal in and no note",
                                "the output is silent with a signal in and no note, so there is no delay to measure");
  const std::size_t reported = latency.samples.value_or(0);
  const std::size_t longest = reported + static_cast<std::size_t>(kSearchPast * world.rate());
  // The louder channel carries the signal.
  const auto peak = [](const std::vector<float>& channel) {
    float most = 0;
    for (float x : channel) most = std::isfinite(x) ? std::max(most, std::fabs(x)) : most;
    return most;
  };
  const bool left = peak(render.left) >= peak(render.right);
  const auto found = claims::follow(through.signal, left ? render.left : render.right, longest);
  if (!found || found->match < kFollowsFrom)
    return world.not_applicable(
        fmt::format("no delay to measure: the output does not follow its input (best match {:.2f})", found ? found->match : 0.0),
        "the output does not follow its input, so there is no delay to measure");
  const std::size_t measured = found->delay;
  const std::size_t off = measured > reported ? measured - reported : reported - measured;
  if (off > tolerance) {
    return error(fmt::format("{}, but delays its input by {}: a host lines it up {} {}", reported_words(latency),
                             samples_text(measured), samples_text(off), measured > reported ? "late" : "early"));
  }
  if (reported == 0) return fmt::format("{}, and adds none (match {:.2f})", reported_words(latency), found->match);
  return fmt::format("{}; it delays by {} (match {:.2f})", reported_words(latency), samples_text(measured), found->match);
}

Result<std::string> burst(World& world, const Captures& captures, bool chord) {
  auto seconds = number(captures, 0);
  if (!seconds) return error(seconds.message());
  auto made = world.render_burst(*seconds, chord);
  if (!made) return error(made.message());
  return fmt::format("{} blocks, peak {}; {}", made->blocks, db_text(peak_of(*made)), reported_words(world.through->latency));
}

}  // namespace

Result<std::string> burst_rendered(World& world, const Captures& captures) { return burst(world, captures, false); }

Result<std::string> burst_rendered_with_chord(World& world, const Captures& captures) {
  return burst(world, captures, true);
}

Result<std::string> delay_is_reported_latency(World& world, const Captures&) {
  if (!world.through || !world.latest) return error(kNoBurst);
  return delay_against(world, world.through->latency, kWithin);
}

Result<std::string> latency_moves_taken(World& world, const Captures&) {
  auto moves = world.move_latency();
  if (!moves) return error(moves.message());
  if (moves->empty()) return std::string("its latency stayed where it was");
  std::vector<std::string> said;
  for (const World::LatencyMove& m : *moves) said.push_back(fmt::format("{}: {} -> {}", m.param, m.before, m.after));
  return fmt::format("{}", fmt::join(said, ", "));
}

Result<std::string> latency_changes_announced(World& world, const Captures&) {
  if (!world.moved) return error("no parameter has been moved: a When step is missing");
  if (world.moved->empty())
    return world.not_applicable("no latency change: no parameter moved its reported latency",
                                "no parameter moved its reported latency");
  for (const World::LatencyMove& m : *world.moved) {
    if (!m.announced)
      return error(fmt::format("its latency went from {} to {} with {}, and it did not tell the host ({})", m.before,
                               samples_text(m.after), m.param, world.format_words().latency_protocol));
  }
  // The first change, made again and measured: the plug-in delays by what it now reports.
  const World::LatencyMove& first = world.moved->front();
  if (auto moved = world.move_as_host(first.id, first.value); !moved) return error(moved.message());
  auto made = world.render_burst(0.1, false);
  if (!made) return error(made.message());
  auto measured = delay_against(world, world.through->latency, kWithin);
  if (!measured) return measured;
  return fmt::format("{} changes, each announced; with {}: {}", world.moved->size(), first.param, *measured);
}

Result<std::string> falls_below_within_tail(World& world, const Captures& captures) {
  auto level = number(captures, 0);
  if (!level) return error(level.message());
  if (!world.through || !world.latest) return error(kNoBurst);
  const World::Through& through = *world.through;
  if (!through.tail.samples)
    return world.not_applicable(fmt::format("no tail reported: {}", through.tail.none),
                                fmt::format("the plug-in reports no tail: {}", through.tail.none));
  if (*through.tail.samples == host::kInfiniteTail)
    return world.not_applicable("it reports an infinite tail", "it reports an infinite tail, so it never falls silent");
  const Render& render = *world.latest;
  const std::size_t tail = *through.tail.samples;
  const std::size_t latency = world.through->latency.samples.value_or(0);
  const std::size_t allowed = tail + latency + world.block();
  const std::size_t end = through.signal.size();
  const float linear = static_cast<float>(std::pow(10.0, *level / 20));
  const std::size_t ring = claims::ring_out(render.left, render.right, end, linear);
  const std::size_t heard = render.left.size() > end ? render.left.size() - end : 0;
  const std::string reports = tail == 0 ? std::string("it reports no tail")
                                        : fmt::format("it reports a tail of {}", samples_text(tail));
  const std::string with_latency = latency > 0 ? fmt::format(" and a latency of {}", samples_text(latency)) : "";
  if (ring > allowed) {
    if (ring >= heard)
      return error(fmt::format("the output had not fallen below {} dB {} after the input ended; {}{}", num_text(*level),
                               samples_text(heard), reports, with_latency));
    return error(fmt::format("the output fell below {} dB only {} after the input ended; {}{}", num_text(*level),
                             samples_text(ring), reports, with_latency));
  }
  const double sound = static_cast<double>(std::max(ring, world.block()));
  if (tail > kLongTailTimes * sound && static_cast<double>(tail) - sound > world.rate())
    return world.finding(std::string(World::kLongTail),
                         fmt::format("{} ({} s), but the output fell below {} dB {} after the input ended", reports,
                                     num_text(std::round(static_cast<double>(tail) / world.rate() * 10) / 10),
                                     num_text(*level), samples_text(ring)));
  return fmt::format("the output fell below {} dB {} after the input ended; {}{}", num_text(*level), samples_text(ring),
                     reports, with_latency);
}

Result<std::string> runs_at_unless_refused(World& world, const Captures& captures) {
  auto rate = number(captures, 0);
  if (!rate) return error(rate.message());
  auto block = samples_capture(captures, 1);
  if (!block) return error(block.message());
  if (!(*rate > 0) || !std::isfinite(*rate)) return error(fmt::format("\"{}\" is not a sample rate", captures[0]));
  auto answer = world.try_rate(*block, *rate);
  if (!answer) return error(answer.message());
  if (answer->refused) {
    // A refusal the format allows is no fault: the console, the journal and the page note it.
    world.note(fmt::format("it refuses {} Hz, in its format's own way: {}", num_text(*rate), answer->why));
    return world.not_applicable_from_here(fmt::format("it refuses {} Hz: {}", num_text(*rate), answer->why),
                                          fmt::format("the plug-in would not run at {} Hz: {}", num_text(*rate), answer->why));
  }
  return fmt::format("{} Hz, {} samples", num_text(*rate), *block);
}

Result<std::string> no_dc_offset_above(World& world, const Captures& captures) {
  auto limit = number(captures, 0);
  if (!limit) return error(limit.message());
  if (!world.latest) return error("nothing has been rendered: a When step is missing");
  const double offset = claims::dc_offset(world.latest->left, world.latest->right);
  const float level = static_cast<float>(offset);
  // An instrument's own sound (a pulse wave, a plucked string) may hold a mean of its own: the limit
  // is for what a plug-in adds to the audio it is given.
  if (!world.is_effect()) return fmt::format("the output's mean is {}: an instrument's, not held to the limit", db_text(level));
  if (offset > 0 && 20 * std::log10(offset) > *limit)
    return error(fmt::format("the output's mean is {}, the limit is {} dB", db_text(level), num_text(*limit)));
  return fmt::format("the output's mean is {}", db_text(level));
}

}  // namespace korvel::rig::handlers
