// Faulty.lv2 through the plug-in interface: each FAULTY_MODE that means something in LV2 shows in
// what its blocks give back, and its crashes end the process where the mode says.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lv2/lv2_support.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

using namespace testing;
using ::korvel::testing::FaultyMode;

constexpr const char* kFaultyUri = "https://korvel.dev/plugins/faulty";

// One block of 0.25 through a Faulty made in `mode`.
Out faulty_block(const std::string& mode) {
  FaultyMode faulty(mode.c_str());
  auto plugin = make(fixture("Faulty.lv2"), kFaultyUri);
  if (!plugin) return {};
  auto processor = plugin->start_processing(48000, 256);
  EXPECT_TRUE(processor.ok()) << processor.message();
  if (!processor) return {};
  return block(**processor, 256, 0.25f);
}

TEST(Lv2Faulty, EachModeOfTheBlockShowsInItsOutput) {
  const Out clean = faulty_block("");
  ASSERT_TRUE(clean.accepted);
  EXPECT_EQ(clean.left[7], 0.25f);  // a 0 dB trim passes the input exactly
  EXPECT_EQ(clean.right[200], 0.25f);

  const Out nan = faulty_block("nan");
  EXPECT_TRUE(std::isnan(nan.left[128]));
  EXPECT_EQ(nan.left[127], 0.25f);

  const Out dc = faulty_block("dc");
  EXPECT_NE(dc.left[0], 0.25f);
  EXPECT_EQ(dc.left[0], dc.left[255]);  // a constant offset

  const Out noise = faulty_block("noise");
  EXPECT_NE(noise.left[10], noise.left[11]);

  const Out refused = faulty_block("refuse");  // LV2 has no refusal: the block passes
  EXPECT_TRUE(refused.accepted);
  EXPECT_EQ(refused.left[3], 0.25f);
}

TEST(Lv2FaultyDeathTest, TheCrashModesEndTheProcessWhereTheySay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the bundle loads anew in it
  EXPECT_DEATH(
      {
        FaultyMode faulty("crash-load");
        (void)load_bundle(fixture("Faulty.lv2"));
      },
      "");
  EXPECT_DEATH(
      {
        FaultyMode faulty("crash-create");
        auto module = load_bundle(fixture("Faulty.lv2"));
        if (module) (void)(*module)->create(kFaultyUri);
      },
      "");
  // made in no crash mode, it lives
  auto module = load_bundle(fixture("Faulty.lv2"));
  ASSERT_TRUE(module.ok()) << module.message();
  EXPECT_TRUE((*module)->create(kFaultyUri).ok());
}

}  // namespace
}  // namespace korvel::host::lv2
