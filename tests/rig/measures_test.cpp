// The render measures: test signal, block counts, steady cost, peaks,
// differences, reduction and the WAV image.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "rig/render.h"
#include "rig/signal.h"

namespace korvel::rig {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Render with_costs(std::vector<float> cost, double block_seconds) {
  Render r;
  r.cost = std::move(cost);
  r.blocks = r.cost.size();
  r.block_seconds = block_seconds;
  return r;
}

TEST(Signal, BlockCountsAndChordRelease) {
  EXPECT_EQ(blocks_for(48000, 1, 512), 94u);  // 48128 samples per channel
  EXPECT_EQ(release_block(94), 62u);
  EXPECT_EQ(blocks_for(48000, 0.001, 512), 1u);  // shorter than one block
  EXPECT_EQ(release_block(1), 1u);               // never reached: a one-block render keeps its chord
  EXPECT_EQ(release_block(2), 1u);
  EXPECT_EQ(blocks_for(48000, 0, 512), 1u);
  EXPECT_EQ(blocks_for(48000, -3, 512), 1u);
  EXPECT_EQ(blocks_for(48000, std::nan(""), 512), 1u);
}

TEST(Signal, ToneIsAQuarterScaleSineWhosePhaseRunsThroughSilence) {
  TestTone tone(48000);
  std::vector<float> on(48000);
  tone.fill(on.data(), on.size(), true);
  float peak = 0;
  for (float x : on) peak = std::max(peak, std::fabs(x));
  EXPECT_NEAR(peak, 0.25f, 1e-4f);
  EXPECT_LE(peak, 0.25f);
  EXPECT_EQ(on[0], 0.0f);
  EXPECT_FLOAT_EQ(on[1], std::sin(static_cast<float>(220.0 / 48000) * 6.2831855f) * 0.25f);

  // Silence first, then tone: the tone continues where a tone from the start would be.
  TestTone split(48000);
  std::vector<float> part(100);
  split.fill(part.data(), 60, false);
  EXPECT_EQ(part[10], 0.0f);
  split.fill(part.data() + 60, 40, true);
  for (std::size_t i = 60; i < 100; ++i) EXPECT_EQ(part[i], on[i]) << i;
}

TEST(Steady, ShortRenderDropsAHalfFullWindow) {
  // 0.1 s at 48000/512: warm-up 5 blocks (half the render, not 46), windows of 23 blocks, the one
  // window of 5 blocks is dropped.
  const auto s = steady(with_costs({9, 9, 9, 9, 9, 1, 2, 3, 4, 5}, 512.0 / 48000));
  EXPECT_EQ(s.cost, 0);
  EXPECT_EQ(s.p99, 5);
}

TEST(Steady, MedianOfWindowMeansAfterWarmUp) {
  // Blocks of 0.125 s: warm-up 4 blocks, windows of 2 blocks.
  std::vector<float> cost = {100, 100, 100, 100,  // warm-up
                             10, 20,                   // 15
                             1, 3,                     // 2
                             30, 50,                   // 40
                             7};                       // a last window of 1 block is half full: kept
  const auto s = steady(with_costs(cost, 0.125));
  // Window means 15, 2, 40, 7: the upper middle of the sorted means is 15.
  EXPECT_DOUBLE_EQ(s.cost, 15);
  // 7 costs after the warm-up; index min(floor(6.93), 6) = 6 of the sorted rest is 50.
  EXPECT_DOUBLE_EQ(s.p99, 50);

  EXPECT_EQ(steady(with_costs({}, 0.01)).cost, 0);
  EXPECT_EQ(steady(with_costs({}, 0.01)).p99, 0);
}

TEST(Peaks, NonFiniteSamplesAreIgnoredAndSilenceIsMinusInfinity) {
  Render r;
  r.left = {0.1f, kNaN, -0.5f};
  r.right = {kInf, 0.25f, -kInf};
  EXPECT_EQ(peak_of(r), 0.5f);
  EXPECT_NEAR(peak_level(r), -6.0206, 1e-4);
  EXPECT_EQ(non_finite_count(r), 3u);

  Render silent;
  silent.left = {0, 0};
  silent.right = {kNaN, 0};
  EXPECT_EQ(peak_of(silent), 0);
  EXPECT_TRUE(std::isinf(peak_level(silent)) && peak_level(silent) < 0);
}

TEST(Difference, LargestAbsoluteDifferenceWithNonFiniteAsInfinity) {
  Render a, b;
  a.left = {0.5f, 0.25f};
  b.left = {0.5f, 0.75f};
  a.right = {0, 0, 1};
  b.right = {0.125f};  // compared over the shorter right channel
  EXPECT_EQ(*largest_difference(a, b), 0.5f);
  EXPECT_EQ(*largest_difference(a, a), 0.0f);

  Render n = a;
  n.left[0] = kNaN;
  EXPECT_TRUE(std::isinf(*largest_difference(n, n)));  // NaN minus NaN is not a finite difference
  EXPECT_TRUE(std::isinf(*largest_difference(a, n)));

  Render shorter;
  shorter.left = {0};
  const auto lengths = largest_difference(a, shorter);
  ASSERT_FALSE(lengths);
  EXPECT_EQ(lengths.message(), "the renders are different lengths: 2 and 1 samples");
}

TEST(ReduceMax, BinsTakeTheirStretchMaximumIgnoringNaN) {
  const std::vector<float> values = {1, 5, 2, kNaN, 3, 0, 4, kNaN, kNaN, 9};
  EXPECT_EQ(reduce_max(values, 4), (std::vector<float>{5, 3, 4, 9}));  // [0,2) [2,5) [5,7) [7,10)
  EXPECT_EQ(reduce_max({kNaN, kNaN, 1}, 3), (std::vector<float>{-3.4028235e38f, -3.4028235e38f, 1}));
  // More bins than values: each bin holds at least one value.
  EXPECT_EQ(reduce_max({1, 2}, 4), (std::vector<float>{1, 1, 2, 2}));
}

TEST(Wav, HeaderAndClampedSamplesWithNonFiniteAsZero) {
  Render r;
  r.left = {0.5f, 2.0f, kNaN};
  r.right = {-1.5f, -0.5f, kInf};
  const std::string wav = wav_image(r, 44100.9);
  ASSERT_EQ(wav.size(), 44u + 12u);
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, wav.data() + at, 4);
    return v;
  };
  const auto i16 = [&](std::size_t at) {
    std::int16_t v;
    std::memcpy(&v, wav.data() + at, 2);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 12u + 36u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(i16(20), 1);  // PCM
  EXPECT_EQ(i16(22), 2);  // channels
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 44100u * 4);
  EXPECT_EQ(i16(32), 4);
  EXPECT_EQ(i16(34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 12u);
  EXPECT_EQ(i16(44), 16383);   // 0.5 × 32767 truncated
  EXPECT_EQ(i16(46), -32767);  // clamped to -1
  EXPECT_EQ(i16(48), 32767);   // clamped to 1
  EXPECT_EQ(i16(50), -16383);
  EXPECT_EQ(i16(52), 0);  // NaN
  EXPECT_EQ(i16(54), 0);  // infinity
}

TEST(Render, JoinAppendsAndAddsUp) {
  Render a, b;
  a.left = {1};
  a.right = {2};
  a.cost = {10};
  a.peak = {0.5f};
  a.refused = 1;
  a.blocks = 1;
  a.seconds = 0.5;
  a.spent = 0.1;
  a.slowest = 0.1;
  a.block_seconds = 0.5;
  b = a;
  b.slowest = 0.3;
  b.left = {3};
  a.join(b);
  EXPECT_EQ(a.left, (std::vector<float>{1, 3}));
  EXPECT_EQ(a.cost.size(), 2u);
  EXPECT_EQ(a.refused, 2u);
  EXPECT_EQ(a.blocks, 2u);
  EXPECT_DOUBLE_EQ(a.seconds, 1.0);
  EXPECT_DOUBLE_EQ(a.spent, 0.2);
  EXPECT_DOUBLE_EQ(a.slowest, 0.3);
}

}  // namespace
}  // namespace korvel::rig
