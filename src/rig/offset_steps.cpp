// The steps of changes placed at a sample: each automatable parameter moved at one sample inside a
// block, in a render of its own, against a render without the change, and where the output first
// showed it.
#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "features/step_patterns.h"
#include "rig/output_claims.h"
#include "rig/handlers.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

namespace {

constexpr std::size_t kBlocksAfter = 4;     // blocks rendered after the one holding the change
constexpr float kLeastDifference = 1e-6f;   // -120 dB: a difference below it is no change
constexpr float kMostUnsteady = 1e-3f;      // two renders further apart than this cannot place a change
constexpr const char* kNothingToAutomate = "nothing to automate: no automatable parameter";

// Nothing placed, and why: the check that follows is not applicable for the same reason.
Result<std::string> unplaced(World& world, std::string why) {
  world.placed.emplace();
  world.unplaced_why = why;
  return world.not_applicable(why, why);
}

}  // namespace

Result<std::string> moved_at_sample(World& world, const Captures& captures) {
  auto offset_number = steps::num(captures, 0);
  if (!offset_number) return error(offset_number.message());
  auto block_number = steps::num(captures, 1);
  if (!block_number) return error(block_number.message());
  if (!world.loaded()) return error("the plug-in is not loaded: a Given step is missing");
  const std::size_t offset = steps::whole(*offset_number), at_block = steps::whole(*block_number);
  if (offset == 0 || offset >= world.block())
    return error(fmt::format("sample {} is not inside a block of {} samples (1 to {})", offset, world.block(), world.block() - 1));
  // Where the host places each change, the injected "changes-at-block-start" fault is the host's.
  if (!world.capabilities().offset_changes && world.fault() != Fault::changes_at_block_start) {
    return unplaced(world, "nothing to place: the format changes a parameter only between the plug-in's calls, so the "
                           "host, not the plug-in, places each change at its sample");
  }
  std::vector<host::ParamInfo> moved;
  for (host::ParamInfo& p : world.instance()->parameters()) {
    if (p.automatable() && moved.size() < host::Processor::kMaxParameters) moved.push_back(std::move(p));
  }
  if (moved.empty()) return unplaced(world, kNothingToAutomate);
  const std::size_t blocks = at_block + 1 + kBlocksAfter;

  // The render without a change, twice: a plug-in whose output differs between the two cannot show
  // where a change lands.
  Render plain[2];
  for (Render& r : plain) {
    if (Status fresh = world.start_afresh(); !fresh) return error(fresh.message());
    auto render = world.render_watched(true, blocks, {}, true);
    if (!render) return error(render.message());
    r = std::move(*render);
  }
  const float unsteady = largest_difference(plain[0].left, plain[0].right, plain[1].left, plain[1].right);
  if (unsteady > kMostUnsteady)
    return unplaced(world, fmt::format("two renders alike in every way differ by {}: where a change lands cannot be told",
                                       db_text(unsteady)));
  world.placed.emplace();
  const float limit = std::max(kLeastDifference, 4 * unsteady);

  for (const host::ParamInfo& p : moved) {
    const double to = p.value >= 0.5 ? 0.0 : 1.0;
    const host::Point point[] = {{p.id, static_cast<std::uint32_t>(offset), to}};
    if (Status fresh = world.start_afresh(); !fresh) return error(fresh.message());
    auto render = world.render_watched(true, blocks, [&](std::size_t index) {
      return index == at_block ? std::span<const host::Point>(point) : std::span<const host::Point>();
    }, true);
    if (!render) return error(render.message());
    PlacedChange change;
    change.title = p.title;
    change.block = at_block;
    change.block_start = at_block * world.block();
    change.offset = offset;
    change.first = first_difference(render->left, render->right, plain[0].left, plain[0].right, limit);
    // Where a plug-in may ramp toward a point, the same change at the block's first sample shows how
    // much of it one applied at the start of the block makes by a quarter of the way.
    if (world.capabilities().ramped_points && change.first && *change.first < change.block_start + offset) {
      const Render changed = std::move(*render);
      world.instance()->set_normalized(p.id, p.value);
      if (Status fresh = world.start_afresh(); !fresh) return error(fresh.message());
      const host::Point at_start[] = {{p.id, 0, to}};
      auto early = world.render_watched(true, blocks, [&](std::size_t index) {
        return index == at_block ? std::span<const host::Point>(at_start) : std::span<const host::Point>();
      }, true);
      if (!early) return error(early.message());
      change.early_share = share_of_change(changed.left, changed.right, plain[0].left, plain[0].right, early->left,
                                           early->right, change.block_start, change.block_start + offset / 4, limit);
    }
    world.placed->push_back(std::move(change));
    // Back where it was before the next one moves; the next render starts afresh from there.
    world.instance()->set_normalized(p.id, p.value);
  }
  return fmt::format("{} parameters each moved at sample {} of block {} (from 0) in a render of {} blocks", moved.size(),
                     offset, at_block, blocks);
}

Result<std::string> changes_land_in_place(World& world, const Captures&) {
  if (!world.placed) return error("no parameter was moved at a sample: a When step is missing");
  if (world.placed->empty()) {
    const std::string why = world.unplaced_why.empty() ? std::string(kNothingToAutomate) : world.unplaced_why;
    return world.not_applicable(why, why);
  }
  std::vector<std::string> notes;
  bool early = false;
  auto verdict = changes_in_place(*world.placed, world.block(), world.latency_samples(), world.capabilities().ramped_points,
                                  notes, early);
  for (std::string& n : notes) world.note(std::move(n));
  // Neither VST3 nor CLAP binds a plug-in to its changes' offsets, so one heard early is a finding,
  // which the feature's tag makes a warning; one held back past its block still fails.
  if (!verdict && early) return world.finding(std::string(World::kEarlyChange), verdict.message());
  return verdict;
}

}  // namespace korvel::rig::handlers
