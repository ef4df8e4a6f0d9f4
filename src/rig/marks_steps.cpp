// The steps of the silence marks and sleep: renders whose every block is watched, and what the
// plug-in said of each block held against what the block held.
#include <fmt/format.h>

#include "common/text.h"
#include "features/step_patterns.h"
#include "rig/output_claims.h"
#include "rig/handlers.h"
#include "rig/signal.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

namespace {

Result<std::string> watched_render(World& world, const Captures& captures, bool sound) {
  auto seconds = steps::num(captures, 0);
  if (!seconds) return error(seconds.message());
  const std::size_t before = world.watched.size();
  auto render = world.render_watched(sound, blocks_for(world.rate(), *seconds, world.block()));
  if (!render) return error(render.message());
  std::size_t marked = 0, asleep = 0;
  for (std::size_t i = before; i < world.watched.size(); ++i) {
    marked += world.watched[i].report.output_marked != 0 ? 1 : 0;
    asleep += world.watched[i].report.answer == host::BlockReport::Answer::sleep ? 1 : 0;
  }
  return fmt::format("{} blocks, peak {}; {} with an output channel marked, {} answered with sleep", render->blocks,
                     db_text(peak_of(*render)), marked, asleep);
}

// The limit a check step captures, as an amplitude, once some block was watched.
Result<float> watched_limit(const World& world, const Captures& captures) {
  auto limit = steps::num(captures, 0);
  if (!limit) return error(limit.message());
  if (world.watched.empty()) return error("no block was watched: a When step is missing");
  return static_cast<float>(amplitude_of_db(*limit));
}

const char* mark_word(std::span<const WatchedBlock> blocks) {
  for (const WatchedBlock& b : blocks) {
    if (b.report.marks == host::BlockReport::Marks::constant) return "constant";
  }
  return "silent";
}

}  // namespace

Result<std::string> rendered_watched_tone(World& world, const Captures& captures) {
  return watched_render(world, captures, true);
}

Result<std::string> rendered_watched_silence(World& world, const Captures& captures) {
  return watched_render(world, captures, false);
}

Result<std::string> marks_hold(World& world, const Captures& captures) {
  auto limit = watched_limit(world, captures);
  if (!limit) return error(limit.message());
  const std::span<const WatchedBlock> blocks = world.watched;
  constexpr const char* kNoMarks = "nothing to check: the format gives a plug-in no way to mark an output channel silent or constant";
  if (!marks_known(blocks)) return world.not_applicable(kNoMarks, kNoMarks);
  if (auto broken = broken_mark(blocks, *limit)) return error(*broken);
  const bool fed_silence = std::any_of(blocks.begin(), blocks.end(), [](const WatchedBlock& b) { return b.input_silent; });
  if (fed_silence && !marked_when_silent(blocks))
    world.note(fmt::format("fed silence marked {0}, the plug-in marked no output channel {0} while its output was silent, so a "
                           "host cannot skip the work after it",
                           mark_word(blocks)));
  if (!any_marked(blocks)) {
    const std::string why = fmt::format("the plug-in marked no output channel {}", mark_word(blocks));
    return world.not_applicable(why, why);
  }
  std::size_t marked = 0;
  for (const WatchedBlock& b : blocks) marked += b.report.output_marked != 0 ? 1 : 0;
  return fmt::format("{} of {} blocks with an output channel marked {}, every mark true within {}", marked, blocks.size(),
                     mark_word(blocks), db_text(*limit));
}

Result<std::string> silent_after_sleep(World& world, const Captures& captures) {
  auto limit = watched_limit(world, captures);
  if (!limit) return error(limit.message());
  const std::span<const WatchedBlock> blocks = world.watched;
  constexpr const char* kNoAnswers = "nothing to check: the format gives a plug-in no way to ask to sleep";
  if (!answers_known(blocks)) return world.not_applicable(kNoAnswers, kNoAnswers);
  const std::size_t asked = sleeps(blocks);
  if (asked == 0) return world.not_applicable("the plug-in never asked to sleep", "the plug-in never asked to sleep");
  if (auto loud = loud_after_sleep(blocks, *limit)) return error(*loud);
  return fmt::format("asked to sleep in {} of {} blocks; silent after each while its input stayed silent", asked, blocks.size());
}

}  // namespace korvel::rig::handlers
