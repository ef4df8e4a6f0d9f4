// The block loop of a render: the test signal in, the chord's note events, a
// running transport, and the time of each block's process call alone.
//
// `process` is any callable with the signature of host::Processor::process; the
// rig passes its Proc, tests pass a stand-in. `after_block` runs after each
// block's timing, outside the timed span (the filming pictures).
#pragma once

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "host/block.h"
#include "platform/realtime.h"
#include "rig/random.h"
#include "rig/render.h"
#include "rig/signal.h"

namespace korvel::rig {

// What the output buffers hold when a block is handed to the plug-in: zeros, as korvel's renders
// prepare them, or what a host's buffers may hold instead, since no format promises zeros.
enum class OutputPattern : std::uint8_t {
  zeros,
  not_finite,  // NaN, +infinity and -infinity in turn
  huge,        // +-1.7e38 in turn
  noise,       // seeded noise of 0.5 to 1 either way, new in every block
  leftovers,   // whatever the last block left there, never cleared
};

// A sample still holding a not-finite or huge pattern: not finite, or at least this large.
inline constexpr float kPatternHuge = 1e30f;

struct RenderPlan {
  bool tone = true;
  bool chord = true;
  std::size_t blocks = 1;
  std::size_t block = 512;
  double rate = 48000;
  std::span<const std::uint8_t> chord_notes;
  bool playing = true;
  bool slow = false;  // the "slow" fault: sleep a block's length inside each timed span
  // At the clock's pace (a plug-in that asks for it, host::Plugin::live_claim, or a render as an
  // audio device drives it): each block ends, outside its timed span, no sooner than the audio
  // before it would have played.
  bool paced = false;
  OutputPattern pattern = OutputPattern::zeros;
  bool adds = false;  // the "adds-into-output" fault: the plug-in's samples are added to what the buffers held
  // When not empty, the input of both channels instead of the tone: these samples, then silence.
  std::span<const float> signal;
  // When set, the block a held chord is released at, instead of two thirds in (one past the last:
  // held to the end).
  std::optional<std::size_t> release;
  // With leftovers, what the buffers hold before the first block: the last block of the render
  // before (used when it is a block long), as a host's buffers keep it from one play to the next.
  std::span<const float> carried_left, carried_right;
};

// Fills both output buffers with the pattern for one block; `noise` is the noise generator's state.
inline void prepare_outputs(std::span<float> left, std::span<float> right, OutputPattern pattern, std::uint64_t& noise) {
  constexpr float kNotFinite[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity()};
  for (std::span<float> channel : {left, right}) {
    for (std::size_t i = 0; i < channel.size(); ++i) {
      switch (pattern) {
        case OutputPattern::zeros: channel[i] = 0.0f; break;
        case OutputPattern::not_finite: channel[i] = kNotFinite[i % 3]; break;
        case OutputPattern::huge: channel[i] = i % 2 == 0 ? 1.7e38f : -1.7e38f; break;
        case OutputPattern::noise: {
          // Never near zero, so that a sample the plug-in wrote cannot be taken for the noise.
          const double u = next_unit(noise);
          channel[i] = static_cast<float>(u < 0.5 ? -0.5 - u : u);
          break;
        }
        case OutputPattern::leftovers: break;
      }
    }
  }
}

// Whether an output sample still shows the pattern it was handed: a not-finite or huge pattern
// leaves a sample not finite or huge; noise leaves it bit for bit as it was.
inline bool shows_pattern(float out, float prepared, OutputPattern pattern) {
  switch (pattern) {
    case OutputPattern::not_finite:
    case OutputPattern::huge: return !std::isfinite(out) || std::fabs(out) >= kPatternHuge;
    case OutputPattern::noise: return std::bit_cast<std::uint32_t>(out) == std::bit_cast<std::uint32_t>(prepared);
    default: return false;
  }
}

// The render's samples may be large; reserve no more than this up front.
inline constexpr std::size_t kReserveLimit = std::size_t{1} << 24;

// The peak of one block: the largest absolute finite sample of both outputs, from 0.
inline float block_peak(std::span<const float> left, std::span<const float> right) {
  float peak = 0;
  for (float x : left) {
    if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
  }
  for (float x : right) {
    if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
  }
  return peak;
}

// Times one block from its making: the time gone by less what the host waited inside it on the
// plug-in's behalf (host::HostWait, an LV2 block waiting for its work), which is no cost of the plug-in's.
class BlockTimer {
 public:
  BlockTimer() : waited_(host::host_waited()), start_(std::chrono::steady_clock::now()) {}
  double seconds() const {
    const double gone = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return std::max(0.0, gone - (host::host_waited() - waited_));
  }

 private:
  double waited_;
  std::chrono::steady_clock::time_point start_;
};

template <class Process, class AfterBlock>
Render render_blocks(const RenderPlan& plan, std::int64_t& position, Process&& process, AfterBlock&& after_block) {
  const std::size_t n = plan.block;
  const std::size_t release = plan.release ? *plan.release : release_block(plan.blocks);

  Render out;
  out.block_seconds = static_cast<double>(n) / plan.rate;
  const std::size_t samples = plan.blocks <= kReserveLimit / std::max<std::size_t>(n, 1) ? plan.blocks * n : 0;
  out.left.reserve(samples);
  out.right.reserve(samples);
  out.cost.reserve(std::min(plan.blocks, kReserveLimit));
  out.peak.reserve(std::min(plan.blocks, kReserveLimit));

  std::vector<host::MidiEvent> note_ons;
  for (std::uint8_t note : plan.chord_notes) note_ons.push_back(host::MidiEvent::note_on(0, note, 100, 0));
  const host::MidiEvent notes_off[] = {host::MidiEvent::all_notes_off(0)};

  TestTone tone(plan.rate);
  std::vector<float> in_left(n), in_right(n), out_left(n), out_right(n);
  // What the outputs held before each block, kept only where it is compared or added to.
  const bool keep_prepared = plan.pattern == OutputPattern::noise || plan.adds;
  std::vector<float> prepared_left(keep_prepared ? n : 0), prepared_right(keep_prepared ? n : 0);
  std::uint64_t noise = seed_state(0x5eed);
  if (plan.pattern == OutputPattern::leftovers && plan.carried_left.size() == n && plan.carried_right.size() == n) {
    std::copy(plan.carried_left.begin(), plan.carried_left.end(), out_left.begin());
    std::copy(plan.carried_right.begin(), plan.carried_right.end(), out_right.begin());
  }
  const auto sleep_for = std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(out.block_seconds));
  const auto began = std::chrono::steady_clock::now();

  // The calls the plug-in makes inside process are counted by the block path (host::Processor);
  // this render reads them after each block, outside the timed span.
  platform::realtime::reset();
  std::uint64_t calls_seen = 0;

  for (std::size_t i = 0; i < plan.blocks; ++i) {
    std::span<const host::MidiEvent> events;
    if (plan.chord && i == 0) events = note_ons;
    if (plan.chord && i == release) events = notes_off;

    if (plan.signal.empty()) {
      tone.fill(in_left.data(), n, plan.tone);
    } else {
      for (std::size_t k = 0; k < n; ++k) in_left[k] = i * n + k < plan.signal.size() ? plan.signal[i * n + k] : 0.0f;
    }
    std::copy(in_left.begin(), in_left.end(), in_right.begin());
    // The caller prepares the outputs (host::Processor): once, here, outside the timed span.
    prepare_outputs(out_left, out_right, plan.pattern, noise);
    if (keep_prepared) {
      std::copy(out_left.begin(), out_left.end(), prepared_left.begin());
      std::copy(out_right.begin(), out_right.end(), prepared_right.begin());
    }

    host::Transport transport;
    transport.tempo = 120.0;
    transport.musical_position = static_cast<double>(position) / plan.rate * 2;
    transport.sample_position = position;
    transport.rate = plan.rate;
    transport.valid = true;
    transport.playing = plan.playing;

    const BlockTimer timer;
    const bool accepted = process(std::span<const float>(in_left), std::span<const float>(in_right),
                                  std::span<float>(out_left), std::span<float>(out_right), n, events, transport);
    if (plan.slow) std::this_thread::sleep_for(sleep_for);
    const double dt = timer.seconds();

    if (plan.adds) {
      for (std::size_t k = 0; k < n; ++k) {
        out_left[k] += prepared_left[k];
        out_right[k] += prepared_right[k];
      }
    }
    if (plan.pattern != OutputPattern::zeros && plan.pattern != OutputPattern::leftovers) {
      for (std::size_t k = 0; k < n; ++k) {
        const bool kept = shows_pattern(out_left[k], keep_prepared ? prepared_left[k] : 0.0f, plan.pattern) ||
                          shows_pattern(out_right[k], keep_prepared ? prepared_right[k] : 0.0f, plan.pattern);
        if (!kept) continue;
        if (out.pattern_kept == 0) out.first_pattern_kept = i * n + k;
        ++out.pattern_kept;
      }
    }
    if (!accepted) ++out.refused;
    out.spent += dt;
    out.slowest = std::max(out.slowest, dt);
    out.cost.push_back(static_cast<float>(dt * 100.0 / out.block_seconds));
    out.peak.push_back(block_peak(out_left, out_right));
    if (const std::uint64_t calls = platform::realtime::total(); calls != calls_seen) {
      calls_seen = calls;
      ++out.realtime.blocks_hit;
      if (out.realtime.blocks.size() < RealtimeCalls::kBlocksNoted) out.realtime.blocks.push_back(i);
    }
    position += static_cast<std::int64_t>(n);
    if (plan.paced) std::this_thread::sleep_until(began + sleep_for * static_cast<std::int64_t>(i + 1));
    after_block();
    out.left.insert(out.left.end(), out_left.begin(), out_left.end());
    out.right.insert(out.right.end(), out_right.begin(), out_right.end());
  }
  platform::realtime::Tally tally = platform::realtime::tally();
  out.realtime.counts = tally.counts;
  out.realtime.sites = std::move(tally.sites);
  out.blocks = plan.blocks;
  out.seconds = static_cast<double>(plan.blocks) * static_cast<double>(n) / plan.rate;
  return out;
}

}  // namespace korvel::rig
