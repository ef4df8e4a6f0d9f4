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

const char* const kMacWords[] = {"Info.plist", "Mach-O", "bundleEntry", "bundleExit", "CFBundle", "~/Library",
                                 ".app", "Contents/MacOS", "dylib"};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + " ";
  return all;
}

TEST(Wording, NoBuiltinHintNamesAMacFacilityOnTheConsole) {
  std::vector<SuiteEntry> all;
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
  ASSERT_FALSE(text.empty());
  // The hashed text is as it was written, macOS words and all.
  EXPECT_THAT(std::string(text), HasSubstr("Check Contents/Info.plist (CFBundlePackageType BNDL"));
  const std::string hint = *gherkin::parse(text)->hint;

  const std::string console = joined(advice_lines({{"format validator", hint, std::nullopt}}));
  EXPECT_THAT(console, HasSubstr("Contents/x86_64-linux/<name>.so"));
  EXPECT_THAT(console, HasSubstr("ModuleEntry"));

  Json journal = samples::failing_journal();
  journal["features"][0]["slug"] = "format-validator";
  const auto page = reportgen::build(journal, builtin_hints());
  ASSERT_TRUE(page) << page.message();
  const std::string page_hint = page->at("tests")[0]["hint"].get<std::string>();
  EXPECT_EQ(page_hint, this_build_words(hint));
  EXPECT_THAT(page_hint, HasSubstr("exports GetPluginFactory, ModuleEntry and ModuleExit"));
  for (const char* word : kMacWords) EXPECT_THAT(page_hint, Not(HasSubstr(word)));
}

TEST(Wording, APhraseOutsideTheTableIsLeftAsItIs) {
  EXPECT_EQ(this_build_words("Check the factory."), "Check the factory.");
  EXPECT_EQ(this_build_words(""), "");
}

}  // namespace
}  // namespace korvel::report
