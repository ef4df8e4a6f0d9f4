// Fault names and the faults that act on a render's output.
#include <cmath>

#include <gtest/gtest.h>

#include "rig/fault.h"
#include "rig/output_faults.h"
#include "rig/render.h"

namespace korvel::rig {
namespace {

TEST(Fault, NamesAreExactAndCaseSensitive) {
  EXPECT_EQ(parse_fault("nan"), Fault::nan);
  EXPECT_EQ(parse_fault("state-loss"), Fault::state_loss);
  EXPECT_EQ(fault_code(*parse_fault("forget")), 6);
  EXPECT_EQ(fault_name(Fault::dead_knob), "dead-knob");
  EXPECT_EQ(parse_fault("NaN"), std::nullopt);
  EXPECT_EQ(parse_fault("slow "), std::nullopt);
  EXPECT_EQ(parse_fault(""), std::nullopt);
}

Render tone_render(std::size_t n) {
  Render r;
  for (std::size_t i = 0; i < n; ++i) {
    r.left.push_back(std::sin(static_cast<float>(i)) * 0.25f);
    r.right.push_back(r.left.back());
  }
  r.cost = {5};
  r.peak = {0.25f};
  return r;
}

TEST(OutputFaults, NanLandsInTheMiddleOfTheLeftChannelOnly) {
  Render r = tone_render(7);
  put_nan(r);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(std::isnan(r.left[i]), i == 3) << i;
  for (float x : r.right) EXPECT_FALSE(std::isnan(x));
  EXPECT_EQ(r.peak, std::vector<float>{0.25f});  // block peaks were taken while processing
}

TEST(OutputFaults, NoiseStaysWithinAThousandthAndFollowsItsSeed) {
  const Render clean = tone_render(5000);
  Render a = clean, b = clean, c = clean;
  add_noise(a, 12345);
  add_noise(b, 12345);
  add_noise(c, 999);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_NE(a.left, c.left);
  float largest = 0;
  for (std::size_t i = 0; i < clean.left.size(); ++i) {
    largest = std::max({largest, std::fabs(a.left[i] - clean.left[i]), std::fabs(a.right[i] - clean.right[i])});
  }
  EXPECT_LE(largest, 0.001f + 1e-7f);
  EXPECT_GT(largest, 0.0009f);
  // Two renders with different noise differ by at most 0.002 (about -54 dB).
  EXPECT_LE(*largest_difference(a, c), 0.002f + 1e-7f);
  EXPECT_EQ(noise_seed() & 1, 1u);
}

}  // namespace
}  // namespace korvel::rig
