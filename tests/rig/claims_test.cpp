// The claims' measures: the delay an output follows its input by, how long it rings on, its DC.
#include "rig/claims.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "rig/random.h"

namespace korvel::rig::claims {
namespace {

std::vector<float> burst(std::size_t n, std::uint64_t seed = 7) {
  std::vector<float> out(n);
  std::uint64_t x = seed_state(seed);
  for (float& s : out) s = static_cast<float>((next_unit(x) * 2 - 1) * 0.25);
  return out;
}

// `signal` delayed by `delay`, scaled, then `tail` samples of silence.
std::vector<float> delayed(const std::vector<float>& signal, std::size_t delay, float gain, std::size_t tail = 4000) {
  std::vector<float> out(delay + signal.size() + tail, 0.0f);
  for (std::size_t i = 0; i < signal.size(); ++i) out[delay + i] = gain * signal[i];
  return out;
}

TEST(Follow, FindsTheDelayOfACopyWhateverItsLevelOrPolarity) {
  const std::vector<float> in = burst(2000);
  struct Case {
    std::size_t delay;
    float gain;
  };
  for (const Case c : {Case{0, 1.0f}, Case{1, 0.5f}, Case{64, -1.0f}, Case{511, 0.01f}, Case{3000, 2.0f}}) {
    SCOPED_TRACE(c.delay);
    const auto found = follow(in, delayed(in, c.delay, c.gain), 4000);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->delay, c.delay);
    EXPECT_NEAR(found->match, 1.0, 1e-6);
  }
}

TEST(Follow, TheDirectPathWinsOverItsEchoesAndAFilterKeepsTheDelay) {
  const std::vector<float> in = burst(4800);
  // Echoes every 1024 samples, 0.7 of the one before: the sound arrives at once.
  std::vector<float> echoed(in.size() + 20000, 0.0f);
  for (std::size_t i = 0; i < echoed.size(); ++i) {
    const float x = i < in.size() ? in[i] : 0.0f;
    echoed[i] = x + (i >= 1024 ? 0.7f * echoed[i - 1024] : 0.0f);
  }
  const auto echo = follow(in, echoed, 20000);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->delay, 0u);
  EXPECT_GT(echo->match, 0.5);
  // A gentle low-pass after a delay of 100: still 100, a little less alike.
  std::vector<float> filtered = delayed(in, 100, 1.0f);
  for (std::size_t i = 1; i < filtered.size(); ++i) filtered[i] = 0.8f * filtered[i] + 0.2f * filtered[i - 1];
  const auto soft = follow(in, filtered, 1000);
  ASSERT_TRUE(soft.has_value());
  EXPECT_EQ(soft->delay, 100u);
  EXPECT_LT(soft->match, 1.0);
  EXPECT_GT(soft->match, 0.8);
}

TEST(Follow, AnOutputThatDoesNotFollowMatchesLittleAndSilenceNotAtAll) {
  const std::vector<float> in = burst(2000, 1);
  const auto other = follow(in, delayed(burst(2000, 2), 0, 1.0f), 2000);
  ASSERT_TRUE(other.has_value());
  EXPECT_LT(other->match, 0.2);
  EXPECT_FALSE(follow(in, std::vector<float>(6000, 0.0f), 2000).has_value());
  EXPECT_FALSE(follow(std::vector<float>(100, 0.0f), in, 2000).has_value());
  EXPECT_FALSE(follow({}, in, 2000).has_value());
  // Beyond the longest delay searched, the copy is not found where it is.
  const auto far = follow(in, delayed(in, 3000, 1.0f), 1000);
  EXPECT_TRUE(!far || far->delay != 3000u);
}

TEST(RingOut, CountsToTheLastLoudSampleOfEitherChannelAfterTheEnd) {
  const float level = 3.16e-5f;  // -90 dB
  std::vector<float> left(1000, 0.0f), right(1000, 0.0f);
  for (std::size_t i = 0; i < 400; ++i) left[i] = 0.5f;  // the input's end is at 400
  EXPECT_EQ(ring_out(left, right, 400, level), 0u);
  right[449] = -1e-4f;  // loud, and on the other channel
  EXPECT_EQ(ring_out(left, right, 400, level), 50u);
  left[420] = 1e-6f;  // quiet: not counted
  EXPECT_EQ(ring_out(left, right, 400, level), 50u);
  left[999] = std::numeric_limits<float>::quiet_NaN();  // not a number counts as loud
  EXPECT_EQ(ring_out(left, right, 400, level), 600u);
  EXPECT_EQ(ring_out(left, right, 1000, level), 0u);
}

TEST(DcOffset, IsTheLargerChannelMeanAsAMagnitude) {
  std::vector<float> sine(48000), offset(48000);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = 0.25f * static_cast<float>(std::sin(2 * 3.14159265358979 * 220 * static_cast<double>(i) / 48000));
    offset[i] = sine[i] - 0.01f;
  }
  EXPECT_LT(dc_offset(sine, sine), 1e-4);
  EXPECT_NEAR(dc_offset(sine, offset), 0.01, 1e-4);
  EXPECT_EQ(dc_offset({}, {}), 0.0);
}

}  // namespace
}  // namespace korvel::rig::claims
