// The texts the page and the badge are made of: escaping, value rendering, numbers, hashes, dates
// and durations.
#include <gtest/gtest.h>

#include "report/values.h"

namespace korvel::reportgen {
namespace {

TEST(Esc, ReplacesTheFiveCharactersAmpersandFirst) {
  EXPECT_EQ(esc(R"(<a href="x">Tom's & Jerry's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&#39;s&lt;/a&gt;");
  EXPECT_EQ(esc("&lt;"), "&amp;lt;");  // an existing reference is escaped again, not trusted
  EXPECT_EQ(esc("plain · text"), "plain · text");
}

TEST(Val, NullStringAndOtherValues) {
  EXPECT_EQ(val(nullptr), "\u2013");
  EXPECT_EQ(val("text"), "text");
  EXPECT_EQ(val(12), "12");
  EXPECT_EQ(val(2.5), "2.5");
  EXPECT_EQ(val(true), "true");
  EXPECT_EQ(val(Json::parse(R"({"b":1,"a":[1,2]})")), R"({"a":[1,2],"b":1})");
}

TEST(Trim, WholeNumbersWithoutFraction) {
  EXPECT_EQ(trim(10.0), "10");
  EXPECT_EQ(trim(12.5), "12.5");
  EXPECT_EQ(trim(-3.0), "-3");
  EXPECT_EQ(trim(0.1), "0.1");
  EXPECT_EQ(trim(-0.0), "0");
  EXPECT_EQ(trim(1e20), "100000000000000000000");
  EXPECT_EQ(signed_text(0.5), "+0.5");
  EXPECT_EQ(signed_text(-2.0), "-2");
  EXPECT_EQ(signed_text(0.0), "+0");
}

TEST(ShortHash, SixteenWholeSeventeenShortened) {
  EXPECT_EQ(short_hash("0123456789abcdef"), "0123456789abcdef");
  EXPECT_EQ(short_hash("0123456789abcdefX"), "01234567\u20269abcdefX");
  EXPECT_EQ(short_hash(""), "");
}

TEST(DateText, DayMonthNameYearOrUnchanged) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2026-03-07", "7 March 2026"},     {"2025-12-31", "31 December 2025"}, {"2026-01-01-x", "1 January 2026"},
      {"2026-13-07", "2026-13-07"},       {"2026-00-07", "2026-00-07"},       {"2026-03", "2026-03"},
      {"2026-03-x7", "2026-03-x7"},       {"2026-+3-07", "2026-+3-07"},       {"", ""},
      {"yesterday", "yesterday"},         {"2026--07", "2026--07"},
      {"2026-03-99999999999999999999", "2026-03-99999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(date_text(c.in), c.out) << c.in;
}

TEST(DurationText, SecondsUnderAMinuteElseMinutesAndSeconds) {
  EXPECT_EQ(duration_text(59.94), "59.9 s");
  EXPECT_EQ(duration_text(12), "12.0 s");
  EXPECT_EQ(duration_text(125), "2 min 5 s");
  EXPECT_EQ(duration_text(119.7), "2 min 0 s");
  EXPECT_EQ(duration_text(3600.4), "60 min 0 s");
  EXPECT_EQ(duration_text("12"), "0.0 s");
  EXPECT_EQ(duration_text(nullptr), "0.0 s");
  EXPECT_EQ(duration_text(1e300).substr(0, 3), "166");  // no overflow on a wild value
}

}  // namespace
}  // namespace korvel::reportgen
