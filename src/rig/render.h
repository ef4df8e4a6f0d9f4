// One render: both output channels, and the time and peak of every block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/realtime.h"

namespace korvel::rig {

// What the plug-in called inside its process calls that a real-time thread must not call.
struct RealtimeCalls {
  static constexpr std::size_t kBlocksNoted = 64;
  std::array<std::uint64_t, platform::realtime::kKinds> counts{};
  std::vector<std::size_t> blocks;  // the first kBlocksNoted blocks that made any, by index
  std::size_t blocks_hit = 0;       // every block that made any
  std::vector<platform::realtime::Site> sites;  // where the first calls of each kind came from

  std::uint64_t total() const;
  // Appends another render's calls, its block indices moved on by `blocks_before`.
  void join(const RealtimeCalls& next, std::size_t blocks_before);
};

struct Render {
  std::vector<float> left, right;  // blocks × block size samples each
  std::vector<float> cost;         // per block: processing time in % of the block's length
  std::vector<float> peak;         // per block: largest absolute finite sample of both outputs
  std::size_t refused = 0;         // blocks the processor did not accept
  std::size_t blocks = 0;
  double seconds = 0;              // blocks × block size / rate
  double spent = 0;                // seconds spent in the process calls
  double slowest = 0;              // the slowest block's process time in seconds
  double block_seconds = 0;        // block size / rate
  RealtimeCalls realtime;          // calls a real-time thread must not make, from inside process
  // The first sample of each block when the blocks differ in length (a render in blocks of random
  // length); empty when every block holds left.size() / blocks samples.
  std::vector<std::size_t> block_starts;
  // Output samples (frames with either side) that still showed the pattern the buffers held before
  // their block, and the first of them; 0 when the buffers held zeros or the last block.
  std::size_t pattern_kept = 0;
  std::size_t first_pattern_kept = 0;

  // Appends another render after this one (samples, costs and peaks in order; counts and times
  // added; the slowest block the larger). The block length is the other's.
  void join(const Render& next);
};

// The steady cost of a render and its 99th-percentile block, both in % of real time.
struct Steady {
  double cost = 0;
  double p99 = 0;
};

// The median cost of the quarter-second windows after a half-second warm-up, and the cost below
// which 99 % of the blocks after the warm-up fall.
Steady steady(const Render& render);

// The largest absolute finite sample of both channels (0 when there is none).
float peak_of(const Render& render);

// 20 × log10 of the peak; minus infinity for a silent render.
double peak_level(const Render& render);

// Processing time over audio time, in %.
double render_cost(const Render& render);

// The slowest block's time in % of a block's length.
double slowest_pct(const Render& render);

// Samples of both channels that are NaN or infinite.
std::size_t non_finite_count(const Render& render);

// The largest absolute sample difference between two renders, left against left and right
// against right over the shorter right channel; infinite when a difference is not finite. The
// left channels must be the same length: "the renders are different lengths: {} and {} samples".
Result<float> largest_difference(const Render& latest, const Render& kept);

// The first sample at which the renders differ by `at_least` or more, or by a difference that is
// not a finite number, on either channel; nothing when no sample does.
std::optional<std::size_t> first_difference(const Render& latest, const Render& kept, float at_least);

// The last sample at which the renders differ by `at_least` or more on either channel; nothing when no
// sample does, or when a difference is not a finite number.
std::optional<std::size_t> last_difference(const Render& latest, const Render& kept, float at_least);

// The block of the render that holds sample `at`: its first sample and its length.
struct BlockSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};
BlockSpan block_around(const Render& render, std::size_t at);

// `bins` maxima of consecutive stretches of the values (NaN ignored; -3.4028235e38 for a stretch
// of NaN only). The values must not be empty.
std::vector<float> reduce_max(const std::vector<float>& values, std::size_t bins);

// A 16-bit stereo PCM RIFF/WAVE image of the render at the rate (truncated to whole Hz);
// non-finite samples are written as 0.
std::string wav_image(const Render& render, double rate);

}  // namespace korvel::rig
