// Renders whose every block is watched: what the plug-in said of it besides its samples (its marks and
// its answer), kept beside what the block held, for the steps that hold the one against the other.
#include <fmt/format.h>

#include "rig/render_loop.h"
#include "rig/world.h"

namespace korvel::rig {

Result<Render> World::render_watched(bool sound, std::size_t blocks, const PointsOf& points_of, bool held) {
  if (Status running = ensure_running(); !running) return error(running.message());
  RenderPlan plan;
  plan.tone = sound;
  plan.chord = sound;
  plan.blocks = std::max<std::size_t>(blocks, 1);
  if (held) plan.release = plan.blocks;  // one past the last block: never let go
  plan.block = block_;
  plan.rate = rate_;
  plan.chord_notes = chord_notes;
  plan.playing = playing;
  host::Processor& proc = *proc_;
  proc.set_input_feed(input_feed);
  std::size_t index = 0;
  watched.reserve(watched.size() + plan.blocks);
  // The "changes-at-block-start" fault: each point handed over at the block's first sample.
  std::vector<host::Point> moved;
  moved.reserve(host::Processor::kMaxParameters);
  Render out = render_blocks(
      plan, position_,
      [&](std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
          std::span<float> out_right, std::size_t frames, std::span<const host::MidiEvent> events,
          const host::Transport& transport) {
        std::span<const host::Point> points = points_of ? points_of(index) : std::span<const host::Point>();
        if (fault_ == Fault::changes_at_block_start) {
          moved.assign(points.begin(), points.end());
          for (host::Point& p : moved) p.offset = 0;
          points = moved;
        }
        const bool accepted =
            proc.process_points(in_left, in_right, out_left, out_right, frames, events, transport, points);
        host::BlockReport report = proc.report();
        if (fault_ == Fault::silence_flag_on_loud) {
          // The "silence-flag-on-loud" fault: both channels the rig hears read as marked.
          if (report.marks == host::BlockReport::Marks::none) report.marks = host::BlockReport::Marks::silent;
          report.output_channels = std::max<std::uint32_t>(report.output_channels, 2);
          report.output_marked |= 3;
        }
        watched.push_back(watch_block(report, std::span<const float>(out_left.data(), frames),
                                      std::span<const float>(out_right.data(), frames), watched_samples, !sound));
        watched_samples += frames;
        ++index;
        return accepted;
      },
      [this] { after_block(); });
  latest = out;
  ++render_count_;
  return out;
}

Status World::start_afresh() {
  if (Status settled = settle(); !settled) return settled;
  return reactivate(block_, rate_);
}

}  // namespace korvel::rig
