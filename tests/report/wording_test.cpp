// The built-in hints as a reader of this build sees them: the feature texts keep their macOS words
// for the suite hash, and the console and the report page show what this build checks instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/report_command.h"
#include "run/suite.h"
#include "features/gherkin.h"
#include "report/console.h"
#include "report/journal_samples.h"
#include "report/reportgen.h"
#include "report/wording.h"

namespace korvel::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Checks that feature texts are reworded when they are shown and not where they are stored. The
// tests parse the suites, send hints, names and steps through advice_lines, words_for or a built
// report, and search the result for words that must be gone. The searches are plain and sensitive
// to case, so a listed word is also found inside a longer one.
const char* const kMacWords[] = {"Info.plist", "Mach-O", "bundleEntry", "bundleExit", "CFBundle", "~/Library",
                                 ".app", "Contents/MacOS", "dylib"};

// Makes one string to search, with a space after each line so that the end of one line and the
// start of the next cannot join into a word.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + " ";
  return all;
}

TEST(Wording, NoBuiltinHintNamesAMacFacilityOnTheConsole) {
  std::vector<SuiteEntry> all;
  // The suites go into one list, so a hint added to one of them later is checked without a change
  // here.
  for (const auto suite : {builtin_suite(), plate_suite(), stress_suite()}) all.insert(all.end(), suite.begin(), suite.end());
  for (const SuiteEntry& e : all) {
    const auto feature = gherkin::parse(e.text);
    ASSERT_TRUE(feature) << e.id;
    const std::string shown = joined(advice_lines({{std::string(e.id), feature->hint, feature->docs}}));
    for (const char* word : kMacWords) EXPECT_THAT(shown, Not(HasSubstr(word))) << e.id;
  }
}

TEST(Wording, TheFormatValidatorsHintSpeaksOfTheLinuxBundleWhileItsTextStays) {
  std::string_view text;
  for (const SuiteEntry& e : builtin_suite())
    if (e.id == "format-validator") text = e.text;
  // The text stays empty if no entry has this id, so a renamed feature fails here and not in the
  // parsing below.
  ASSERT_FALSE(text.empty());
  // The hashed text is as it was written, macOS words and all.
  EXPECT_THAT(std::string(text), HasSubstr("Check Contents/Info.plist (CFBundlePackageType BNDL"));
  const std::string hint = *gherkin::parse(text)->hint;

  // The hint goes in as stored; advice_lines has to do the rewording itself.
  const std::string console = joined(advice_lines({{"format validator", hint, std::nullopt}}));
  EXPECT_THAT(console, HasSubstr("Contents/x86_64-linux/<name>.so"));
  EXPECT_THAT(console, HasSubstr("ModuleEntry"));

  Json journal = samples::failing_journal();
  // The first feature of this journal is the failed one, and only a failed test gets a hint. Its
  // slug is changed so that the lookup finds the format validator's advice.
  journal["features"][0]["slug"] = "format-validator";
  const auto page = reportgen::build(journal, builtin_hints());
  ASSERT_TRUE(page) << page.message();
  const std::string page_hint = page->at("tests")[0]["hint"].get<std::string>();
  // The page must reword the hint exactly as this_build_words does.
  EXPECT_EQ(page_hint, this_build_words(hint));
  EXPECT_THAT(page_hint, HasSubstr("exports GetPluginFactory, ModuleEntry and ModuleExit"));
  for (const char* word : kMacWords) EXPECT_THAT(page_hint, Not(HasSubstr(word)));
}

// What a CLAP or LV2 plug-in's report shows of the built-in features (scenario names, steps, hints)
// speaks of its own format; a VST3 plug-in's is this build's words alone, byte for byte.
TEST(Wording, ACheckOfACLAPOrLV2PlugInShowsNoVST3Words) {
  // Mostly names from the VST3 interface. General words such as "controller" and "queue" are here
  // too, so new feature texts that use them need a rewording for the other formats.
  const char* const kVst3Words[] = {"VST3", "moduleinfo", "setState", "setParamNormalized", "setupProcessing",
                                    "setActive", "kResult", "setBusArrangements", "getBusArrangement",
                                    "restartComponent", "performEdit", "setDirty", "numSamples", "controller",
                                    "queue"};
  std::vector<SuiteEntry> all;
  for (const auto suite : {builtin_suite(), stress_suite()}) all.insert(all.end(), suite.begin(), suite.end());
  for (const SuiteEntry& e : all) {
    const auto feature = gherkin::parse(e.text);
    ASSERT_TRUE(feature) << e.id;
    std::vector<std::string> texts;
    if (feature->hint) texts.push_back(*feature->hint);
    for (const Scenario& scenario : feature->scenarios) {
      texts.push_back(scenario.name);
      for (const Step& step : scenario.steps) texts.push_back(step.text);
    }
    for (const std::string& text : texts) {
      // For a VST3 target nothing is changed beyond this build's own words.
      EXPECT_EQ(words_for(text, "vst3-linux"), this_build_words(text));
      for (const char* target : {"clap-linux", "lv2-linux"}) {
        const std::string own = words_for(text, target);
        for (const char* word : kVst3Words) EXPECT_THAT(own, Not(HasSubstr(word))) << target << " " << e.id << ": " << text;
      }
    }
  }
  // The noun changes along with the format: for CLAP "The bundle" becomes "The plug-in", while LV2
  // keeps the bundle.
  EXPECT_EQ(words_for("The bundle is a well-formed VST3", "clap-linux"), "The plug-in is a well-formed CLAP");
  EXPECT_EQ(words_for("the VST3 format validator is run", "clap-linux"), "the CLAP format validator is run");
  EXPECT_EQ(words_for("The bundle is a well-formed VST3", "lv2-linux"), "The bundle is a well-formed LV2 bundle");
  EXPECT_EQ(words_for("the VST3 format validator is run", "lv2-linux"), "the LV2 format validator is run");

  Json journal = samples::failing_journal();
  journal["features"][0]["slug"] = "format-validator";
  // The report picks the wording by the journal's target. The same journal is built again below
  // with only this member changed, so a difference between the two hints can come only from the
  // target.
  journal["target"] = "clap-linux";
  const auto page = reportgen::build(journal, builtin_hints());
  ASSERT_TRUE(page) << page.message();
  EXPECT_THAT(page->at("tests")[0]["hint"].get<std::string>(), StartsWith("The plug-in is not a well-formed CLAP."));
  journal["target"] = "lv2-linux";
  const auto lv2_page = reportgen::build(journal, builtin_hints());
  ASSERT_TRUE(lv2_page) << lv2_page.message();
  EXPECT_THAT(lv2_page->at("tests")[0]["hint"].get<std::string>(), StartsWith("The bundle is not a well-formed LV2 bundle."));
}

TEST(Wording, APhraseOutsideTheTableIsLeftAsItIs) {
  EXPECT_EQ(this_build_words("Check the factory."), "Check the factory.");
  EXPECT_EQ(this_build_words(""), "");
}

}  // namespace
}  // namespace korvel::report
