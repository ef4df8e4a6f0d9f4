#include "rig/step_table.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"

namespace korvel::steps {
namespace {

using Captures = std::optional<std::vector<std::string>>;
using Words = std::vector<std::string>;

struct Capturing {
  const char* pattern;
  const char* text;
  Captures expected;
};

class StepCapture : public testing::TestWithParam<Capturing> {};

TEST_P(StepCapture, TakesOneWordPerMarker) {
  EXPECT_EQ(capture(GetParam().pattern, GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepCapture,
    testing::Values(
        Capturing{"the output is quieter than {} dB", "the output is quieter than -90 dB", Words{"-90"}},
        Capturing{"the output is quieter than {} dB", "the output is quieter than - 90 dB", std::nullopt},
        Capturing{"the output is quieter than {} dB", "the output is quieter than  dB", std::nullopt},
        Capturing{"it runs at {} Hz with {}-sample blocks", "it runs at 48000 Hz with 512-sample blocks",
                  Words{"48000", "512"}},
        Capturing{"the render is kept as \"{}\"", "the render is kept as \"first\"", Words{"first"}},
        Capturing{"the render is kept as \"{}\"", "the render is kept as \"first take\"", std::nullopt},
        Capturing{"the render is kept as \"{}\"", "the render is kept as first", std::nullopt},
        Capturing{"no block was refused", "no block was refused", Words{}},
        Capturing{"no block was refused", "no block was refused today", std::nullopt},
        Capturing{"no block was refused", "No block was refused", std::nullopt},
        Capturing{"the chord is {}", "the chord is 60,64,67", Words{"60,64,67"}},
        Capturing{"the chord is {}", "the chord is 60, 64", std::nullopt},
        Capturing{"the chord is {}", "the chord is ", std::nullopt},
        Capturing{"{} seconds of silence are rendered", "20 seconds of silence are rendered", Words{"20"}},
        Capturing{"{} seconds are rendered {} times with a tone in and a chord held",
                  "6 seconds are rendered 3 times with a tone in and a chord held", Words{"6", "3"}},
        Capturing{"{} seconds are rendered with a tone in and a chord held",
                  "6 seconds are rendered 3 times with a tone in and a chord held", std::nullopt},
        // A piece in the middle ends the capture at its first occurrence; the last piece is a suffix.
        Capturing{"x {} y {}z", "x 1 y 2z", Words{"1", "2"}},
        Capturing{"a {}b", "a xbb", Words{"xb"}},
        Capturing{"a {} b", "a x b b", std::nullopt},
        Capturing{"a {}-{}", "a 1-2-3", Words{"1", "2-3"}},
        // Two markers side by side can never be told apart.
        Capturing{"{}{}", "ab", std::nullopt},
        // Only the space splits words; a tab is part of the capture.
        Capturing{"the transport is {}", "the transport is a\tb", Words{"a\tb"}}));

std::string sample_text(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "{}") {
      out += "7";
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

TEST(StepTable, EveryEntryIsReachableAndComplete) {
  const auto entries = table();
  ASSERT_EQ(entries.size(), 81u);
  std::set<std::string_view> patterns;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    EXPECT_TRUE(patterns.insert(e.pattern).second) << "twice: " << e.pattern;
    EXPECT_FALSE(e.description.empty()) << e.pattern;
    EXPECT_NE(e.handler, nullptr) << e.pattern;
    EXPECT_EQ(trim(e.pattern), e.pattern);
    // No earlier entry may take a text that was written for this one.
    const auto found = find(sample_text(e.pattern));
    ASSERT_TRUE(found.has_value()) << e.pattern;
    EXPECT_EQ(found->entry, &e) << e.pattern << " is taken by " << found->entry->pattern;
  }
}

TEST(StepTable, FindsEntriesWhoseWordsOverlap) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"the best run's steady cost was under the CPU budget", "the best run's steady cost was under the CPU budget"},
      {"the steady cost was under the CPU budget", "the steady cost was under the CPU budget"},
      {"the best run's steady cost was under 100 % of real time",
       "the best run's steady cost was under {} % of real time"},
      {"the steady cost was under 10 % of real time", "the steady cost was under {} % of real time"},
      {"every turned parameter reads the value it had, within 0.001",
       "every turned parameter reads the value it had, within {}"},
      {"every parameter reads the value it had, within 0.0001", "every parameter reads the value it had, within {}"},
  };
  for (const auto& [text, pattern] : cases) {
    const auto found = find(text);
    ASSERT_TRUE(found.has_value()) << text;
    EXPECT_EQ(found->entry->pattern, pattern);
    EXPECT_TRUE(matches(text));
  }
  EXPECT_FALSE(matches("the output is quiet"));
  EXPECT_FALSE(matches(""));
}

TEST(StepListing, PrintsEveryEntryInTableOrder) {
  const std::string text = listing();
  const auto lines = split(text, '\n');
  ASSERT_EQ(lines.size(), 2 + 2 * table().size() + 1);  // the final line feed leaves an empty piece
  EXPECT_EQ(lines[0], "The step vocabulary (81 steps). {} is where a value goes.");
  EXPECT_EQ(lines[1], "");
  for (std::size_t i = 0; i < table().size(); ++i) {
    EXPECT_EQ(lines[2 + 2 * i], "  " + std::string(table()[i].pattern));
    EXPECT_EQ(lines[3 + 2 * i], "      " + std::string(table()[i].description));
  }
  EXPECT_EQ(lines.back(), "");
}

struct Reading {
  const char* text;
  double value;
};

class StepNumber : public testing::TestWithParam<Reading> {};

TEST_P(StepNumber, ReadsDecimalForms) {
  const auto n = num({"ignored", GetParam().text}, 1);
  ASSERT_TRUE(n.ok()) << n.message();
  if (std::isnan(GetParam().value)) {
    EXPECT_TRUE(std::isnan(*n));
  } else {
    EXPECT_EQ(*n, GetParam().value);
    EXPECT_EQ(std::signbit(*n), std::signbit(GetParam().value)) << GetParam().text;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Accepted, StepNumber,
                         testing::Values(Reading{"5", 5}, Reading{"-90", -90}, Reading{"+1.5", 1.5},
                                         Reading{"0.0001", 0.0001}, Reading{".5", 0.5}, Reading{"5.", 5},
                                         Reading{"007", 7}, Reading{"-0", -0.0}, Reading{"1e3", 1000},
                                         Reading{"1E-3", 0.001}, Reading{"-2.5e+2", -250}, Reading{"inf", kInf},
                                         Reading{"-Infinity", -kInf}, Reading{"+INF", kInf},
                                         Reading{"NaN", std::nan("")}, Reading{"-nan", std::nan("")},
                                         Reading{"1e999", kInf}, Reading{"-0.0001e400", -kInf},
                                         Reading{"1e-999", 0}, Reading{"-12345e-400", -0.0},
                                         Reading{"4.9406564584124654e-324", 4.9406564584124654e-324},
                                         Reading{"1e99999999999999999999999", kInf}));

TEST(StepNumber, RefusesEverythingElse) {
  for (const char* text : {"five", "", " 5", "5 ", "0x10", "0x1p3", "1_000", "1,5", "1.2.3", "1e", "1e+", "e5", ".",
                           "-", "+", "--5", "+-5", "infinit", "infinityy", "inf5", "nan(1)", "5f", "1d"}) {
    const auto n = num({text}, 0);
    ASSERT_FALSE(n.ok()) << text;
    EXPECT_EQ(n.message(), "\"" + std::string(text) + "\" is not a number");
  }
  const auto missing = num({"1"}, 3);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "\"\" is not a number");
}

TEST(StepNumber, WholeNumbersTruncateAndSaturate) {
  EXPECT_EQ(whole(3.9), 3u);
  EXPECT_EQ(whole(-3.9), 0u);
  EXPECT_EQ(whole(-kInf), 0u);
  EXPECT_EQ(whole(std::nan("")), 0u);
  EXPECT_EQ(whole(0.999), 0u);
  EXPECT_EQ(whole(kInf), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(whole(1e300), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(whole<std::uint32_t>(4294967295.5), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(whole<std::uint32_t>(4294967294.9), 4294967294u);
  EXPECT_EQ(whole<std::uint32_t>(1e10), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace korvel::steps
