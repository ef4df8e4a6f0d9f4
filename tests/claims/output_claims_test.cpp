// The bypass, silence-flag and sample-accurate-change features end to end: korvel checks the clean
// fixtures of every format and Faulty in each mode that one of them exists to catch, and each mode
// turns its own feature red and no other.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "integration/korvel_run.h"

namespace {

using korvel::Json;
namespace testing = korvel::testing;

const std::vector<std::string> kFeatures = {"bypass", "silence-flags", "sample-accurate-changes"};

testing::CheckRun check_claims(const std::filesystem::path& plugin, const char* mode = "",
                               std::vector<std::string> extra = {}) {
  const std::string folder = (std::filesystem::path(KORVEL_SOURCE_DIR) / "suite" / "claims").string();
  extra.insert(extra.begin(), {"--features", folder, "--claims"});
  for (const std::string& feature : kFeatures) extra.insert(extra.end(), {"--only", feature});
  return testing::check(plugin, {}, extra, {{"FAULTY_MODE", mode}});
}

std::set<std::string> failed_features(const Json& journal);

// Each feature's verdict by slug: pass, fail, warning or "not applicable".
std::map<std::string, std::string> verdicts(const Json& journal) {
  std::map<std::string, std::string> out;
  for (const Json& f : journal.value("features", Json::array()))
    out[f.value("slug", "")] = f.value("ok", false) ? f.value("verdict", "pass") : "fail";
  return out;
}

std::set<std::string> failed_features(const Json& journal) {
  std::set<std::string> failed;
  for (const auto& [slug, verdict] : verdicts(journal))
    if (verdict == "fail") failed.insert(slug);
  return failed;
}

// A check that met a fault: `feature` alone turned red (or, when it `warns`, yellow, and the check
// passed), and the console says `words`.
void expect_caught(const testing::CheckRun& r, const std::string& feature, const std::string& words, bool warns) {
  EXPECT_EQ(r.run.status, warns ? 0 : 1) << r.run.out << r.run.err;
  ASSERT_TRUE(r.journal.is_object()) << r.run.err;
  if (warns) {
    EXPECT_EQ(failed_features(r.journal), std::set<std::string>{}) << r.run.out;
    EXPECT_EQ(verdicts(r.journal)[feature], "warning") << r.run.out;
  } else {
    EXPECT_EQ(failed_features(r.journal), std::set<std::string>{feature}) << r.run.out;
  }
  EXPECT_NE(r.run.out.find(words), std::string::npos) << r.run.out;
}

TEST(OutputClaims, TheCleanFixturesPassOrSayWhyNot) {
  struct Case {
    std::filesystem::path plugin;
    std::map<std::string, std::string> verdicts;
  };
  const std::string na = "not applicable";
  const Case cases[] = {
      // No bypass parameter, and no mark set; every change at its sample.
      {testing::fixture("Gain"), {{"bypass", na}, {"silence-flags", na}, {"sample-accurate-changes", "pass"}}},
      {testing::clap_fixture("Gain"), {{"bypass", na}, {"silence-flags", na}, {"sample-accurate-changes", "pass"}}},
      {testing::fixture("Synth"), {{"bypass", na}, {"silence-flags", na}, {"sample-accurate-changes", "pass"}}},
      {testing::clap_fixture("Faulty"), {{"bypass", na}, {"silence-flags", na}, {"sample-accurate-changes", "pass"}}},
      // Its lv2:enabled port is a bypass; LV2 has no marks, and the host places each change.
      {testing::lv2_fixture("Gain"), {{"bypass", "pass"}, {"silence-flags", na}, {"sample-accurate-changes", na}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin.string());
    const testing::CheckRun r = check_claims(c.plugin);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_EQ(verdicts(r.journal), c.verdicts) << r.run.out;
  }
}

TEST(OutputClaims, EachFaultyModeFailsItsOwnFeatureInBothFormats) {
  struct Case {
    const char* mode;
    const char* feature;
    const char* words;  // in the console
    bool warns = false;  // its feature warns rather than fails: the format leaves it to the plug-in
  };
  const Case cases[] = {
      {"bypass-undelayed", "bypass", "it gives the input back undelayed"},
      {"silence-flag-on-loud", "silence-flags", "block 0 (from sample 0): the plug-in marked output channel 0 (left)"},
      // In VST3, whose points a plug-in may ramp toward, by how much of the change it made early; in CLAP,
      // by the first sample it made any.
      {"changes-at-block-start", "sample-accurate-changes", "\"Trim\" moved at sample 300 of block 4 ", true},
  };
  for (const Case& c : cases) {
    for (const auto& plugin : {testing::fixture("Faulty"), testing::clap_fixture("Faulty")}) {
      SCOPED_TRACE(std::string(c.mode) + " " + plugin.filename().string());
      const testing::CheckRun r = check_claims(plugin, c.mode);
      expect_caught(r, c.feature, c.words, c.warns);
    }
  }
}

// A bypass that clicks: neither VST3's nor CLAP's documentation asks for a click-free switch, so the
// feature warns, and the check passes; --strict fails it.
TEST(OutputClaims, ABypassThatClicksWarnsWhereItsFormatAsksNoClickFreeSwitch) {
  for (const auto& plugin : {testing::fixture("Faulty"), testing::clap_fixture("Faulty")}) {
    SCOPED_TRACE(plugin.filename().string());
    const testing::CheckRun r = check_claims(plugin, "bypass-clicks");
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    const std::string na = "not applicable";
    EXPECT_EQ(verdicts(r.journal), (std::map<std::string, std::string>{
                                       {"bypass", "warning"}, {"silence-flags", na}, {"sample-accurate-changes", "pass"}}))
        << r.run.out;
    EXPECT_NE(r.run.out.find("switching bypass clicks: at sample 38400, 0 samples after the switch"), std::string::npos)
        << r.run.out;
    EXPECT_EQ(check_claims(plugin, "bypass-clicks", {"--strict"}).run.status, 1);
  }
}

// The faults korvel plays on its own side for selftest turn the same feature red on a plug-in that
// keeps its word, in a format with marks and offsets and in one with neither.
TEST(OutputClaims, TheInjectedFaultsFailTheirFeatureOnCleanPlugIns) {
  struct Case {
    const char* fault;
    const char* feature;
    const char* words;
    bool warns = false;
  };
  const Case cases[] = {
      {"silence-flag-on-loud", "silence-flags", "block 0 (from sample 0): the plug-in marked output channel 0 (left)"},
      {"changes-at-block-start", "sample-accurate-changes", "the change was applied at the start of its block", true},
  };
  for (const Case& c : cases) {
    for (const auto& plugin : {testing::fixture("Gain"), testing::lv2_fixture("Gain")}) {
      SCOPED_TRACE(std::string(c.fault) + " " + plugin.filename().string());
      const testing::CheckRun r = check_claims(plugin, "", {"--inject", c.fault});
      expect_caught(r, c.feature, c.words, c.warns);
    }
  }
}

}  // namespace
