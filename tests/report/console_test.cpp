#include "report/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/build_info.h"
#include "host/format.h"

namespace korvel::report {
namespace {

using ::testing::ElementsAre;

TEST(ConsoleHeader, NamesTierCountTargetAndReference) {
  EXPECT_EQ(header(false, 10, host::formats().front()->target, kReference), "tier 1 \u00b7 10 tests \u00b7 vst3 on linux (reference: Linux, x86-64)");
  EXPECT_EQ(header(true, 13, "vst3-macos", "macOS, Apple silicon"),
            "tier 1 and plate \u00b7 13 tests \u00b7 vst3 on macos (reference: macOS, Apple silicon)");
}

TEST(ConsolePassLine, PadsTheNameAndCountsScenariosAboveOne) {
  EXPECT_EQ(pass_line("editor open and close", 1, "+0.01 MB per cycle over 80 cycles"),
            "  pass  editor open and close     +0.01 MB per cycle over 80 cycles");
  EXPECT_EQ(pass_line("rate and buffer sweep", 8, "peak -3.0 dB"),
            "  pass  rate and buffer sweep     8 scenarios \u00b7 peak -3.0 dB");
  // No scenario at all reads like one.
  EXPECT_EQ(pass_line("x", 0, "note"), "  pass  x                         note");
  // A name longer than the column is printed whole, directly followed by the detail.
  const std::string thirty(30, 'n');
  EXPECT_EQ(pass_line(thirty, 1, "ok"), "  pass  " + thirty + "ok");
}

TEST(ConsoleFailLines, ListEveryProblemAndLeaveOutAnEmptyStep) {
  const std::vector<Problem> problems = {
      {"Audio goes through it", "Then the output is louder than -80 dB", "the peak is -inf dB, it should be above -80 dB"},
      {"The bundle loads and gives an instance", "", "the plug-in brought the test process down (signal 6)"},
  };
  EXPECT_THAT(fail_lines("scan and load", 2, problems),
              ElementsAre("  FAIL  scan and load             2 of 2 scenarios failed",
                          "          Audio goes through it",
                          "            Then the output is louder than -80 dB",
                          "            -> the peak is -inf dB, it should be above -80 dB",
                          "          The bundle loads and gives an instance",
                          "            -> the plug-in brought the test process down (signal 6)"));
}

TEST(ConsoleAdvice, NameHintAndDocsInOrder) {
  const std::vector<Advice> advices = {
      {"cpu budget", "Short hint.", "tests/cpu-budget"},
      {"custom", std::nullopt, std::nullopt},
      {"docs only", std::nullopt, "tests/x"},
  };
  EXPECT_THAT(advice_lines(advices), ElementsAre("  cpu budget", "    Short hint.", "    See docs: tests/cpu-budget",
                                                 "  custom", "  docs only", "    See docs: tests/x"));
}

TEST(ConsoleAdvice, BreaksALongHintIntoLinesOfAtMost74Bytes) {
  // 200 characters of words of 5 to 10 letters.
  std::string hint;
  const char* words[] = {"alpha", "bravoes", "charlies", "deltasxyz", "echoes", "foxtrots"};
  for (int i = 0; hint.size() < 200; ++i) {
    if (!hint.empty()) hint += ' ';
    hint += words[i % 6];
  }
  hint.resize(200);
  while (hint.back() == ' ') hint.pop_back();
  const auto lines = advice_lines({{"f", hint, std::nullopt}});
  ASSERT_EQ(lines.size(), 4u);  // the name and three lines of hint
  std::string joined;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("    ")) << lines[i];
    EXPECT_LE(lines[i].size() - 4, 74u) << lines[i];
    joined += (i > 1 ? " " : "") + lines[i].substr(4);
  }
  EXPECT_EQ(joined, hint);
}

TEST(ConsoleAdvice, WrapsAtAnyUnicodeWhiteSpaceAndKeepsLongWordsWhole) {
  const std::string word74(74, 'a');
  const std::string word80(80, 'b');
  // Runs of white space (tab, no-break space, em space, ideographic space) count as one gap.
  EXPECT_THAT(wrap_words("one\t\u00a0two\u2003three\u3000 four", 74), ElementsAre("one two three four"));
  EXPECT_THAT(wrap_words(word74 + " x", 74), ElementsAre(word74, "x"));
  EXPECT_THAT(wrap_words("x " + word80 + " y", 74), ElementsAre("x", word80, "y"));
  // The separating space counts: 36 + 1 + 37 = 74 fits, one more byte does not.
  EXPECT_THAT(wrap_words(std::string(36, 'c') + " " + std::string(37, 'd'), 74), ElementsAre(std::string(36, 'c') + " " + std::string(37, 'd')));
  EXPECT_THAT(wrap_words(std::string(36, 'c') + " " + std::string(38, 'd'), 74), ElementsAre(std::string(36, 'c'), std::string(38, 'd')));
  // Bytes, not characters: "é" is two bytes.
  const std::string e37 = [] { std::string s; for (int i = 0; i < 37; ++i) s += "\u00e9"; return s; }();  // 74 bytes
  EXPECT_THAT(wrap_words("x " + e37, 74), ElementsAre("x", e37));
  EXPECT_TRUE(wrap_words(" \u3000 ", 74).empty());
}

TEST(ConsoleNames, LowercaseKeepsNonAsciiBytes) {
  EXPECT_EQ(lowercase("Rate and Buffer SWEEP"), "rate and buffer sweep");
  EXPECT_EQ(lowercase("\u00c9t\u00e9"), "\u00c9t\u00e9");
}

}  // namespace
}  // namespace korvel::report
