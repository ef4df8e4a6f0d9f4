// The "render", "params" and "memory" telemetry items and their rounding.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "rig/telemetry.h"

namespace korvel::rig {
namespace {

Render blocks_of(std::size_t blocks, std::size_t block, double rate) {
  Render r;
  r.blocks = blocks;
  r.block_seconds = static_cast<double>(block) / rate;
  r.seconds = static_cast<double>(blocks) * r.block_seconds;
  r.left.assign(blocks * block, 0);
  r.right.assign(blocks * block, 0);
  r.cost.assign(blocks, 1.0f);
  r.peak.assign(blocks, 0.0f);
  return r;
}

TEST(Telemetry, RenderItemFieldsAndRounding) {
  Render r = blocks_of(4, 75, 30000);  // 300 samples, 0.01 s
  r.left[0] = std::numeric_limits<float>::quiet_NaN();
  r.left[10] = 0.5f;
  r.left[11] = -0.123456f;
  r.right[299] = std::numeric_limits<float>::infinity();
  r.peak = {0.5f, 0, 1e-9f, 1};
  r.cost = {1.005f, 2.3333f, 3, 4};
  r.spent = 0.000123;
  r.slowest = 0.00012345;
  r.refused = 1;
  const Json item = render_item(r, 30000, 75, {});
  EXPECT_EQ(item["kind"], "render");
  EXPECT_EQ(item["rate"], 30000.0);
  EXPECT_EQ(item["block"], 75);
  EXPECT_EQ(item["secs"], 0.01);
  EXPECT_EQ(item["blocks"], 4);
  EXPECT_EQ(item["avg_cpu"], 1.23);
  EXPECT_EQ(item["worst_pct"], 4.9);  // 0.00012345 × 100 / 0.0025 = 4.938
  EXPECT_EQ(item["peak_db"], -6.0);   // the NaN and the infinity are ignored
  EXPECT_EQ(item["refused"], 1);
  EXPECT_EQ(item["non_finite"], 2);
  EXPECT_EQ(item["non_finite_at"], 0.0);  // the first left sample
  EXPECT_EQ(item["cost"], Json({1.0, 2.33, 3.0, 4.0}));  // 1.005f lies just below 1.005
  EXPECT_EQ(item["peak"], Json({-6.0, -120.0, -120.0, 0.0}));
  EXPECT_FALSE(item.contains("runs"));
  ASSERT_EQ(item["wave"].size(), 600u);  // one bin per sample
  EXPECT_EQ(item["wave"][0], 0.0);       // NaN skipped, bins start from 0
  EXPECT_EQ(item["wave"][1], 0.0);
  EXPECT_EQ(item["wave"][21], 0.5);
  EXPECT_EQ(item["wave"][22], -0.123);
  EXPECT_EQ(item["wave"][23], 0.0);
}

TEST(Telemetry, NonFiniteInTheRightChannelIsPlacedByItsIndexInTheRender) {
  Render r = blocks_of(1, 100, 48000);
  r.right[25] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(render_item(r, 48000, 100, {})["non_finite_at"], 0.25);
  const Render clean = blocks_of(1, 100, 48000);
  EXPECT_TRUE(render_item(clean, 48000, 100, {})["non_finite_at"].is_null());
}

TEST(Telemetry, LongRendersAreReducedForGraphs) {
  const Render many = blocks_of(1000, 48, 48000);  // 48000 samples
  const Json item = render_item(many, 48000, 48, {{12.346, 99.96}, {1, 2}});
  EXPECT_EQ(item["cost"].size(), 240u);
  EXPECT_EQ(item["peak"].size(), 240u);
  EXPECT_EQ(item["wave"].size(), 960u);
  EXPECT_EQ(item["peak"][0], -120.0);  // silent
  EXPECT_EQ(item["peak_db"], -120.0);
  EXPECT_EQ(item["runs"], Json({{12.35, 100.0}, {1.0, 2.0}}));

  const Json hundred = render_item(blocks_of(100, 512, 48000), 48000, 512, {});
  EXPECT_EQ(hundred["cost"].size(), 100u);
  EXPECT_EQ(hundred["peak"].size(), 100u);
}

TEST(Telemetry, ParamsAndMemoryItems) {
  EXPECT_EQ(params_item(7, 3), Json({{"kind", "params"}, {"listed", 7}, {"automatable", 3}}));
  const Json memory = memory_item({100.04, 101.06, 102.5, 104.44, 106.56}, 2.0004, 6.0049);
  EXPECT_EQ(memory["mb"], Json({100.0, 101.1, 102.5, 104.4, 106.6}));
  EXPECT_EQ(memory["grown"], 6.0);
  EXPECT_EQ(memory["slope"], 2.0);
  EXPECT_EQ(memory["base"], 102.5);
  EXPECT_EQ(memory["cycles"], 5);
  const Json none = memory_item({}, 0, std::nullopt);
  EXPECT_EQ(none["grown"], 0.0);
  EXPECT_EQ(none["base"], 0.0);
  EXPECT_EQ(none["cycles"], 0);
}

}  // namespace
}  // namespace korvel::rig
