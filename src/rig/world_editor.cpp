// The World's editor operations: the memory cycles, the editor kept open while
// rendering, and its pictures.
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "platform/process_id.h"
#include "rig/editor.h"
#include "rig/memory.h"
#include "rig/world.h"

namespace korvel::rig {

namespace {

// The trend is fitted to the second half of the readings, so 4 cycles leave 2 of them, the fewest
// that can give a slope.
constexpr std::size_t kMinCycles = 4;
constexpr std::size_t kLeakPerCycle = 2'097'152;  // the "leak" fault: 2 MiB per cycle
constexpr double kStillPump = 0.08;  // the run loop's turn before a still picture

// The "leak" fault's memory: filled, so it is resident, and never given back (but still
// reachable, so a leak checker at exit stays quiet).
void leak(std::size_t bytes) {
  static std::vector<std::unique_ptr<unsigned char[]>> kept;
  auto block = std::make_unique<unsigned char[]>(bytes);
  std::memset(block.get(), 1, bytes);
  kept.push_back(std::move(block));
}

}  // namespace

Status World::editor_cycles(std::size_t cycles) {
  // A missing processor is started here with the block and rate already held; one that exists is
  // left as it is.
  if (!proc_) {
    if (Status running = run_at(block_, rate_); !running) return running;
  }
  if (cycles < kMinCycles) return error("at least 4 cycles are needed to tell a leak from a cache");
  close_editor();
  if (!instance_) return error("the plug-in is not loaded: a Given step is missing");

  memory.clear();
  memory_trend = 0;
  memory_growth.reset();
  const std::string title = fmt::format("{} · korvel check", chosen_ ? chosen_->name : std::string());
  for (std::size_t i = 0; i < cycles; ++i) {
    auto size = cycle(title, *instance_);
    if (!size) return error(size.message());
    last_editor_size = *size;
    // The block is added before the reading below, so each cycle's figure already includes its own
    // 2 MiB.
    if (fault_ == Fault::leak) leak(kLeakPerCycle);
    memory.push_back(rss_mb());
  }
  ++editor_cycle_runs;

  // The early cycles may still be filling caches, so they stay out of the fit. With 10 cycles,
  // readings 5 to 9 count; with 5, readings 2 to 4. Growth is the slope times that count: 2 MB per
  // cycle over 5 readings gives 10 MB.
  const std::size_t half = cycles / 2;
  const std::span<const double> second_half(memory.data() + half, memory.size() - half);
  memory_trend = theil_sen(second_half);
  memory_growth = memory_trend * static_cast<double>(second_half.size());
  return {};
}

Status World::open_view() {
  if (!instance_) return error("the plug-in is not loaded");
  // The held editor goes first, so a failed open leaves the world with no view rather than the old
  // one.
  close_editor();
  auto opened = open(fmt::format("korvel-verify-{}", platform::process_id()), *instance_);
  if (!opened) return error(opened.message());
  open_editor_ = std::move(*opened);
  return {};
}

std::string World::view_why() const {
  if (!editor_open()) return "no view";
  return why(*open_editor_);
}

std::optional<std::string> World::still() { return picture_after(kStillPump); }

std::optional<std::string> World::picture_after(double pump_seconds) {
  if (!editor_open()) return std::nullopt;
  auto picture = drawn_jpeg(*open_editor_, pump_seconds);
  // The place advances on a miss too, so it numbers attempts, not pictures: if the second of three
  // fails, the miss carries place 1.
  const std::size_t place = pictures_tried_++;
  if (!picture) {
    missed_pictures.push_back({place, picture.message()});
    return std::nullopt;
  }
  return std::move(*picture);
}

StepPictures World::take_pictures() {
  StepPictures out;
  out.taken = take_frames();
  // The still picture is a fallback for a step that yielded no frames.
  if (out.taken.empty()) {
    if (auto picture = still()) out.taken.push_back(std::move(*picture));
  }
  // The misses are handed over and the counter restarts, so places count from 0 within each step.
  out.missed = std::move(missed_pictures);
  missed_pictures.clear();
  pictures_tried_ = 0;
  return out;
}

void World::close_editor() {
  if (!open_editor_) return;
  // The editor must be closed while the holder still owns it; after the reset there is nothing
  // left to pass.
  close(*open_editor_);
  open_editor_.reset();
}

}  // namespace korvel::rig
