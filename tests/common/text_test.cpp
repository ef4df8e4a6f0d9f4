#include <gtest/gtest.h>

#include "common/json.h"
#include "common/sha256.h"
#include "common/stats.h"
#include "common/text.h"

namespace korvel {
namespace {

TEST(NumText, ShortestForm) {
  struct Case { double v; const char* want; } cases[] = {
      {10, "10"}, {12.5, "12.5"}, {-80, "-80"}, {0.1, "0.1"}, {48000, "48000"}, {-0.0, "0"}, {1e-7, "1e-07"}};
  for (const auto& c : cases) EXPECT_EQ(num_text(c.v), c.want) << c.v;
  EXPECT_EQ(num_text_f(0.1f), "0.1");
}

TEST(Rounding, HalfAwayFromZero) {
  EXPECT_EQ(round_half_away(2.5), 3);
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_DOUBLE_EQ(round_half_away(1.25, 1), 1.3);
  EXPECT_DOUBLE_EQ(round_half_away(-1.25, 1), -1.3);
}

TEST(DbText, LevelsAndSilence) {
  EXPECT_EQ(db_text(0.5f), "-6.0 dB");
  EXPECT_EQ(db_text(1.0f), "0.0 dB");
  EXPECT_EQ(db_text(0.0f), "-inf dB");
  EXPECT_EQ(db_text(-1.0f), "-inf dB");
  EXPECT_EQ(db_text(std::numeric_limits<float>::quiet_NaN()), "-inf dB");
}

TEST(Median, UpperMiddleWithoutAveraging) {
  EXPECT_EQ(median({}), 0);
  EXPECT_EQ(median({1, 2, 3, 4}), 3);
  EXPECT_EQ(median({5, 1, 3}), 3);
}

TEST(Json, SortedKeysAndWholeFloats) {
  Json j = {{"b", 12.0}, {"a", 1}, {"c", Json::array({true})}};
  EXPECT_EQ(json_compact(j), R"({"a":1,"b":12.0,"c":[true]})");
  EXPECT_EQ(json_indented(j, false), "{\n  \"a\": 1,\n  \"b\": 12.0,\n  \"c\": [\n    true\n  ]\n}");
  EXPECT_EQ(json_indented(Json::object(), true), "{}\n");
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace korvel
