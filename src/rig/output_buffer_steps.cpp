// The step handlers of output buffers a host does not clear: what the buffers hold before each
// block, whether the plug-in wrote over all of it, whether its output falls once the sound ends,
// and the subnormal samples it leaves for the next plug-in in a chain.
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "common/number.h"
#include "common/text.h"
#include "rig/handlers.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

namespace {

struct PatternName {
  std::string_view words;
  OutputPattern pattern;
};
constexpr PatternName kPatterns[] = {
    {"zeros", OutputPattern::zeros}, {"not-finite", OutputPattern::not_finite}, {"huge", OutputPattern::huge},
    {"noise", OutputPattern::noise}, {"leftovers", OutputPattern::leftovers},
};

std::string_view words_of(OutputPattern pattern) {
  for (const PatternName& p : kPatterns) {
    if (p.pattern == pattern) return p.words;
  }
  return "zeros";
}

std::string capture_at(const Captures& captures, std::size_t i) { return i < captures.size() ? captures[i] : std::string(); }

// A sample's place as the console shows it: seconds into the render.
std::string place(std::size_t sample, double rate) { return fmt::format("{} s", num_text(round_half_away(static_cast<double>(sample) / rate, 3))); }

}  // namespace

Result<std::string> main_input_alone(World& world, const Captures&) {
  world.input_feed = host::InputFeed::main_bus;
  return std::string("the signal goes to the main input; every other input reads silence");
}

Result<std::string> outputs_hold(World& world, const Captures& captures) {
  const std::string words = capture_at(captures, 0);
  for (const PatternName& p : kPatterns) {
    if (p.words != words) continue;
    world.output_pattern = p.pattern;
    return fmt::format("the output buffers hold {} before each block", words);
  }
  return error(fmt::format("the output buffers hold zeros, not-finite, huge, noise or leftovers, not \"{}\"", words));
}

Result<std::string> outputs_written_over(World& world, const Captures&) {
  if (!world.latest) return error("nothing was rendered: a When step is missing");
  const OutputPattern pattern = world.output_pattern;
  if (pattern == OutputPattern::zeros || pattern == OutputPattern::leftovers)
    return error(fmt::format("the output buffers held {}, not a pattern to write over: a Given step is missing",
                             words_of(pattern)));
  const Render& r = *world.latest;
  if (r.pattern_kept > 0) {
    return error(fmt::format("{} of {} output samples still held the {} pattern the buffers held before their block, the "
                             "first at {}: the plug-in adds into its output, or leaves some of it unwritten",
                             r.pattern_kept, r.left.size(), words_of(pattern), place(r.first_pattern_kept, world.rate())));
  }
  return fmt::format("every one of {} output samples was written over the {} pattern", r.left.size(), words_of(pattern));
}

Result<std::string> last_second_quieter(World& world, const Captures& captures) {
  auto limit = parse_number(capture_at(captures, 0));
  if (!limit) return error(limit.message());
  const std::string name = capture_at(captures, 1);
  if (!world.latest) return error("nothing was rendered: a When step is missing");
  const auto kept = world.kept_renders.find(name);
  if (kept == world.kept_renders.end()) return error(fmt::format("no render was kept as \"{}\": a When step is missing", name));
  const float before = peak_of(kept->second);
  if (before == 0) return fmt::format("nothing to compare: the render kept as \"{}\" was silent", name);
  const Render& r = *world.latest;
  const std::size_t second = static_cast<std::size_t>(world.rate());
  const std::size_t from = r.left.size() > second ? r.left.size() - second : 0;
  float last = 0;
  bool finite = true;
  for (const auto* channel : {&r.left, &r.right}) {
    for (std::size_t i = from; i < channel->size(); ++i) {
      finite = finite && std::isfinite((*channel)[i]);
      if (std::isfinite((*channel)[i])) last = std::max(last, std::fabs((*channel)[i]));
    }
  }
  const double fall = last == 0 ? INFINITY : 20.0 * std::log10(static_cast<double>(before) / static_cast<double>(last));
  if (!finite || !(fall >= *limit)) {
    if (!finite)
      return error(fmt::format("the last second held a sample that is not a finite number, against {} while the sound "
                               "played",
                               db_text(before)));
    return error(fmt::format("the last second peaked at {}, only {:.1f} dB {} the {} of the sound: it did not fall by {} dB "
                             "once the input and the notes ended",
                             db_text(last), std::fabs(fall), fall >= 0 ? "under" : "over", db_text(before),
                             num_text(*limit)));
  }
  return fmt::format("the last second peaked at {}, against {} while the sound played", db_text(last), db_text(before));
}

Result<std::string> no_subnormal_output(World& world, const Captures&) {
  if (!world.latest) return error("nothing was rendered: a When step is missing");
  const Render& r = *world.latest;
  std::size_t count = 0;
  std::size_t first = 0;
  for (const auto* channel : {&r.left, &r.right}) {
    for (std::size_t i = 0; i < channel->size(); ++i) {
      if (std::fpclassify((*channel)[i]) != FP_SUBNORMAL) continue;
      if (count == 0 || i < first) first = i;
      ++count;
    }
  }
  if (count == 0) return std::string("no output sample is subnormal");
  // Subnormal samples cost the next plug-in in a chain its time, yet no host refuses them: a finding
  // of its own kind, which the feature's tag makes a warning.
  return world.finding(std::string(World::kSubnormalOutput),
                       fmt::format("{} of {} output samples are subnormal, the first at {}; flush them to zero", count,
                                   r.left.size() + r.right.size(), place(first, world.rate())));
}

}  // namespace korvel::rig::handlers
