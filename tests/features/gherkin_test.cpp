#include "features/gherkin.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel {
namespace {

std::vector<std::string> names(const Feature& f) {
  std::vector<std::string> out;
  for (const auto& s : f.scenarios) out.push_back(s.name);
  return out;
}

std::vector<std::string> texts(const Scenario& s) {
  std::vector<std::string> out;
  for (const auto& step : s.steps) out.push_back(step.keyword + " " + step.text);
  return out;
}

TEST(GherkinParse, ReadsHeaderCommentsTagsAndSteps) {
  const auto f = gherkin::parse(
      "# hint: Look at the gain stage.\n"
      "#docs:tests/gain\n"
      "# hinted: not a hint\n"
      "@smoke  @fast\n"
      "Feature:   Gain   \n"
      "  # hint: too late, ignored\n"
      "  # docs: too late, ignored\n"
      "  Free text that describes the feature.\n"
      "  It can say anything: Scenario: rules do not apply here.\n"
      "\n"
      "  @slow\n"
      "  Scenario: One\n"
      "    Given the plug-in is loaded\n"
      "    When  20 seconds of silence are rendered  \n"
      "    Then every sample is a finite number\n"
      "    But no block was refused\n");
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(f->name, "Gain");
  EXPECT_EQ(f->hint, "Look at the gain stage.");
  EXPECT_EQ(f->docs, "tests/gain");
  EXPECT_EQ(f->tags, (std::vector<std::string>{"@smoke", "@fast"}));
  ASSERT_EQ(f->scenarios.size(), 1u);
  const Scenario& s = f->scenarios[0];
  EXPECT_EQ(s.name, "One");
  EXPECT_EQ(s.tags, (std::vector<std::string>{"@slow"}));
  EXPECT_EQ(texts(s), (std::vector<std::string>{"Given the plug-in is loaded", "When 20 seconds of silence are rendered",
                                                "Then every sample is a finite number", "But no block was refused"}));
  EXPECT_EQ(s.steps[0].line, 13u);
  EXPECT_EQ(s.steps[3].line, 16u);
}

TEST(GherkinParse, WithoutHeaderCommentsHintAndDocsAreAbsent) {
  const auto f = gherkin::parse("# hint\n# docs\n# hint : x\n# Docs: y\nFeature: x\nScenario: s\nGiven a\n");
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_FALSE(f->hint.has_value());
  EXPECT_FALSE(f->docs.has_value());
}

TEST(GherkinParse, BackgroundStepsComeFirstAsCollectedSoFar) {
  const auto f = gherkin::parse(
      "Feature: f\n"
      "Background:\n"
      "  Given b1\n"
      "Scenario: first\n"
      "  When s1\n"
      "Background:\n"
      "  And b2\n"
      "Scenario: second\n"
      "  Then s2\n");
  ASSERT_TRUE(f.ok()) << f.message();
  ASSERT_EQ(f->scenarios.size(), 2u);
  EXPECT_EQ(texts(f->scenarios[0]), (std::vector<std::string>{"Given b1", "When s1"}));
  EXPECT_EQ(texts(f->scenarios[1]), (std::vector<std::string>{"Given b1", "And b2", "Then s2"}));
  EXPECT_EQ(f->scenarios[1].steps[0].line, 3u);
}

TEST(GherkinParse, OutlineExpandsOneScenarioPerRow) {
  const auto f = gherkin::parse(
      "Feature: Sweep\n"
      "  Background:\n"
      "    Given the plug-in is loaded\n"
      "  @sweep\n"
      "  Scenario Outline: It renders cleanly\n"
      "    And it runs at <rate> Hz with <block>-sample blocks\n"
      "    Then <unknown> stays and <rate><rate> doubles\n"
      "    Examples:\n"
      "      | rate  | block | unused |\n"
      "      | 44100 | 32    | x      |\n"
      "      |96000|1024|  |\n"
      "  Scenario: After\n"
      "    Given tail\n");
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(names(*f), (std::vector<std::string>{"It renders cleanly (rate 44100, block 32, unused x)",
                                                 "It renders cleanly (rate 96000, block 1024, unused )", "After"}));
  const Scenario& first = f->scenarios[0];
  EXPECT_EQ(first.tags, (std::vector<std::string>{"@sweep"}));
  EXPECT_EQ(texts(first), (std::vector<std::string>{"Given the plug-in is loaded",
                                                    "And it runs at 44100 Hz with 32-sample blocks",
                                                    "Then <unknown> stays and 4410044100 doubles"}));
  EXPECT_EQ(first.steps[1].line, 6u);
  EXPECT_EQ(texts(f->scenarios[1])[1], "And it runs at 96000 Hz with 1024-sample blocks");
  EXPECT_TRUE(f->scenarios[2].tags.empty());
}

TEST(GherkinParse, CellsAreTakenLiterally) {
  // A cell that looks like another column's placeholder is not filled in again.
  const auto f = gherkin::parse(
      "Feature: f\nScenario Outline: o\nGiven <a> and <b>\nExamples:\n| a | b |\n| <b> | 2 |\n");
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(f->scenarios[0].steps[0].text, "<b> and 2");
}

TEST(GherkinParse, WindowsLineEndsParseTheSame) {
  const std::string unix_text =
      "# hint: h\n# docs: d\nFeature: f\n  text\n\n  Scenario Outline: o\n    Given x <a>\n    Examples:\n"
      "      | a |\n      | 1 |\n";
  std::string windows_text;
  for (char c : unix_text) windows_text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto a = gherkin::parse(unix_text);
  const auto b = gherkin::parse(windows_text);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->hint, b->hint);
  EXPECT_EQ(a->docs, b->docs);
  EXPECT_EQ(names(*a), names(*b));
  EXPECT_EQ(texts(a->scenarios[0]), texts(b->scenarios[0]));
  EXPECT_EQ(a->scenarios[0].steps[0].line, b->scenarios[0].steps[0].line);
}

TEST(GherkinParse, LowercaseKeywordsAreDescriptionBeforeTheFirstSection) {
  const auto f = gherkin::parse("Feature: f\nscenario: described\ngiven text\nScenario: s\nGiven x\n");
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(names(*f), (std::vector<std::string>{"s"}));
  EXPECT_EQ(texts(f->scenarios[0]), (std::vector<std::string>{"Given x"}));
}

struct Failing {
  const char* text;
  const char* message;
};

class GherkinFailure : public testing::TestWithParam<Failing> {};

TEST_P(GherkinFailure, NamesTheFault) {
  const auto f = gherkin::parse(GetParam().text);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, GherkinFailure,
    testing::Values(
        Failing{"", "no Feature line"},
        Failing{"# only a comment\n@tag\n\n", "no Feature line"},
        Failing{"@tag\nSome title\nFeature: f\n", "line 2: text before the Feature line"},
        Failing{"Feature: a\nScenario: s\nGiven x\nFeature: b\n", "line 4: a second Feature in one file"},
        Failing{"Feature: a\nScenario: s\nGiven x\nExamples:\n", "line 4: Examples outside a Scenario Outline"},
        Failing{"Feature: a\n| a |\n", "line 2: a table row outside Examples"},
        Failing{"Feature: a\nScenario Outline: o\nGiven <a>\n| a |\n", "line 4: a table row outside Examples"},
        Failing{"Feature: a\n  Given x\n", "line 2: a step outside a scenario"},
        Failing{"Feature: a\nScenario Outline: o\nGiven <a>\nExamples:\n| a |\n| 1 |\nThen y\n",
                "line 7: a step outside a scenario"},
        Failing{"Feature: a\nScenario: s\nGiven x\n  more words here  \n", "line 4: not understood: \"more words here\""},
        Failing{"Feature: a\nScenario: s\nGiven\n", "line 3: not understood: \"Given\""},
        Failing{"Feature: a\nScenario: s\nGiven x\nscenario: lower\n", "line 4: not understood: \"scenario: lower\""},
        Failing{"Feature: a\nScenario: s\nGiven x\nRule: r\n", "line 4: not understood: \"Rule: r\""},
        Failing{"Feature: a\nScenario: s\nGiven x\n* y\n", "line 4: not understood: \"* y\""},
        Failing{"Feature: a\nScenario: one\nScenario: two\nGiven x\n", "line 3: the scenario \"one\" has no steps"},
        Failing{"Feature: a\nBackground:\nGiven x\nScenario: s\n\n", "line 5: the scenario \"s\" has no steps"},
        Failing{"Feature: a\nScenario: s\nGiven x\nScenario: t", "line 4: the scenario \"t\" has no steps"},
        Failing{"Feature: a\nScenario Outline: o\nGiven <a>\nExamples:\n| a |\nScenario: s\nGiven x\n",
                "line 6: the outline \"o\" has no Examples rows"},
        Failing{"Feature: a\nScenario Outline: o\nExamples:\n| a |\n| 1 |\n", "line 5: the outline \"o\" has no steps"},
        Failing{"Feature: a\nScenario Outline: o\nGiven <a>\nExamples:\n| a | b |\n| 1 | 2 |\n| 1 |\n",
                "the outline \"o\" has an Examples row of the wrong width"},
        Failing{"Feature: lonely\n  Just a description.\nBackground:\nGiven x\n",
                "the feature \"lonely\" has no scenarios"}));

}  // namespace
}  // namespace korvel
