// The claims' side of the world: renders that hold what a plug-in reports of itself (its latency,
// its tail, the rates it runs at) against what it does to a signal.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "host/run_loop.h"
#include "rig/random.h"
#include "rig/signal.h"
#include "rig/world.h"

namespace korvel::rig {

namespace {

constexpr const char* kNotLoaded = "the plug-in is not loaded: a Given step is missing";
constexpr std::uint64_t kBurstSeed = 43;
constexpr float kBurstPeak = 0.25f;        // about -12 dB, as the test tone
constexpr std::size_t kInjectedDelay = 64;  // the "latency-short" fault's
constexpr double kInjectedRing = 0.5;       // the "tail-short" fault's, in seconds
constexpr float kInjectedRingLevel = 0.01f;  // -40 dB

// The samples a reported number stands for, 0 when it reports none or a tail that never ends.
std::size_t samples_of(const host::Reported& reported) {
  return reported.samples && *reported.samples != host::kInfiniteTail ? *reported.samples : 0;
}

}  // namespace

Result<Render> World::render_burst(double seconds, bool chord) {
  if (!instance_) return error(kNotLoaded);
  if (!(seconds > 0) || seconds > 10) return error(fmt::format("a burst of {} seconds is outside 0 to 10 seconds", num_text(seconds)));
  if (Status running = ensure_running(); !running) return error(running.message());
  // What it reports is read once it has run, as a host reads an LV2 plug-in's latency port.
  if (Status settled = settle_and_serve(); !settled) return error(settled.message());

  Through made;
  made.latency = instance_->latency();
  made.tail = instance_->tail();
  made.chord = chord;
  const std::size_t burst = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(seconds * rate_)));
  made.signal.resize(burst);
  std::uint64_t x = seed_state(kBurstSeed);
  for (float& s : made.signal) s = static_cast<float>((next_unit(x) * 2 - 1) * kBurstPeak);

  const double after = static_cast<double>(samples_of(made.latency)) / rate_ +
                       std::min(static_cast<double>(samples_of(made.tail)) / rate_, kLongestTail) + 1.0;
  const std::size_t blocks = blocks_for(rate_, seconds + after, block_);
  const std::size_t release = std::max<std::size_t>(1, (burst + block_ - 1) / block_);
  auto out = render_of(false, chord, blocks, made.signal, release);
  if (!out) return out;

  // The claims' faults, which the rig plays on what it heard.
  if (fault_ == Fault::latency_short) {
    for (auto* channel : {&out->left, &out->right}) {
      channel->insert(channel->begin(), kInjectedDelay, 0.0f);
      channel->resize(channel->size() - kInjectedDelay);
    }
  }
  if (fault_ == Fault::tail_short) {
    const std::size_t from = burst + samples_of(made.latency) + samples_of(made.tail) + block_;
    const std::size_t to = from + static_cast<std::size_t>(kInjectedRing * rate_);
    std::uint64_t y = seed_state(kBurstSeed + 1);
    for (auto* channel : {&out->left, &out->right})
      for (std::size_t i = from; i < std::min(to, channel->size()); ++i)
        (*channel)[i] += static_cast<float>((next_unit(y) * 2 - 1) * kInjectedRingLevel);
  }
  latest = *out;
  through = std::move(made);
  return out;
}

Result<World::RateAnswer> World::try_rate(std::size_t block, double rate) {
  if (block == 0 || block > kMaxBlock)
    return error(fmt::format("a block of {} samples is outside what the rig renders (1 to {})", block, kMaxBlock));
  if (!instance_) return error(kNotLoaded);
  Status on;
  if (proc_) {
    on = instance_->restart_processing(*proc_, rate, host::Processor::kMaxFrames);
  } else {
    auto started = instance_->start_processing(rate, host::Processor::kMaxFrames);
    if (started) proc_ = std::move(*started);
    else on = error(started.message());
  }
  if (!on) {
    proc_.reset();
    return RateAnswer{true, on.message()};
  }
  rate_ = rate;
  block_ = block;
  return RateAnswer{};
}

Status World::settle_and_serve() {
  if (Status settled = settle(); !settled) return settled;
  host::turn();
  return {};
}

Result<bool> World::move_as_host(std::uint32_t id, double value) {
  if (!instance_) return error(kNotLoaded);
  if (Status running = ensure_running(); !running) return error(running.message());
  instance_->set_normalized(id, value);
  if (Status settled = settle_and_serve(); !settled) return error(settled.message());
  const bool announced = instance_->take_latency_announced();
  // A host that is told sets processing up again before it reads the new latency.
  if (announced) {
    if (Status again = instance_->restart_processing(*proc_, rate_, host::Processor::kMaxFrames); !again)
      return error(fmt::format("the plug-in would not run at {} Hz again: {}", num_text(rate_), again.message()));
    if (Status settled = settle_and_serve(); !settled) return error(settled.message());
  }
  return announced;
}

Result<std::vector<World::LatencyMove>> World::move_latency() {
  if (!instance_) return error(kNotLoaded);
  if (Status running = ensure_running(); !running) return error(running.message());
  if (Status settled = settle_and_serve(); !settled) return error(settled.message());
  (void)instance_->take_latency_announced();  // what it said while it was set up is not a move's
  std::uint32_t now = samples_of(instance_->latency());

  std::vector<LatencyMove> out;
  for (const host::ParamInfo& p : instance_->parameters()) {
    if (!automatable(p)) continue;
    for (const double to : {1.0, 0.0, p.value}) {
      auto announced = move_as_host(p.id, to);
      if (!announced) return error(announced.message());
      const std::uint32_t read = samples_of(instance_->latency());
      if (read != now)
        out.push_back({fmt::format("{} at {}", p.title, num_text(to)), p.id, to, now, read, *announced});
      now = read;
    }
  }
  moved = out;
  return out;
}

}  // namespace korvel::rig
