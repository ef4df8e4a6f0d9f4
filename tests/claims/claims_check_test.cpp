// The claims group end to end: korvel holds what the fixtures of every format report of themselves
// against what they do, and Faulty in each mode that lies about itself fails only its own feature.
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/json.h"
#include "integration/korvel_run.h"
#include "run/suite.h"
#include "support/fixtures.h"
#include "support/scoped.h"

namespace {

using korvel::Json;
namespace fs = std::filesystem;
namespace testing = korvel::testing;

// The three claims features of this branch: latency, tail, sample rates.
const std::vector<std::string> kMine = {"latency", "tail", "sample-rates"};

fs::path in_format(const std::string& name, const std::string& format) {
  if (format == "clap") return testing::clap_fixture(name);
  if (format == "lv2") return testing::lv2_fixture(name);
  return testing::fixture(name);
}

// The verdict of each feature of a journal, by slug: "pass", "fail", "warning", "not applicable".
std::map<std::string, std::string> verdicts(const Json& journal) {
  std::map<std::string, std::string> out;
  for (const Json& f : journal.value("features", Json::array()))
    out[f.value("slug", "")] = f.value("ok", false) ? f.value("verdict", "pass") : "fail";
  return out;
}

// Every scenario that could not apply says why.
void expect_reasons(const Json& journal) {
  for (const Json& f : journal.value("features", Json::array())) {
    for (const Json& s : f.value("scenarios", Json::array())) {
      if (s.value("verdict", "") != "not applicable") continue;
      EXPECT_FALSE(s.value("reason", "").empty()) << s.dump();
    }
  }
}

TEST(ClaimsCheck, TheCleanFixturesOfEveryFormatPassOrSayWhyTheClaimDoesNotApply) {
  struct Case {
    const char* plugin;
    const char* format;
    std::map<std::string, std::string> verdicts;
  };
  const std::map<std::string, std::string> all_pass = {{"latency", "pass"}, {"tail", "pass"}, {"sample-rates", "pass"}};
  // LV2 has no tail to report; an instrument's output does not follow its input, and no parameter of
  // the fixtures moves their latency.
  const std::map<std::string, std::string> no_tail = {{"latency", "pass"}, {"tail", "not applicable"}, {"sample-rates", "pass"}};
  const std::map<std::string, std::string> synth = {{"latency", "not applicable"}, {"tail", "pass"}, {"sample-rates", "pass"}};
  const Case cases[] = {
      {"Gain", "vst3", all_pass},
      {"Gain", "clap", all_pass},
      {"Gain", "lv2", no_tail},
      {"Synth", "vst3", synth},
      {"Synth", "clap", synth},
      {"Synth", "lv2", {{"latency", "not applicable"}, {"tail", "not applicable"}, {"sample-rates", "pass"}}},
      {"Faulty", "lv2", no_tail},
      {"Keyed", "clap", all_pass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.plugin, c.format));
    const testing::CheckRun r = testing::check(in_format(c.plugin, c.format), kMine);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_EQ(verdicts(r.journal), c.verdicts) << r.run.out;
    for (const Json& f : r.journal["features"]) EXPECT_EQ(f.value("group", ""), "claims");
    // The suite's own count is untouched; the group has its own, and the run no stress member.
    EXPECT_EQ(r.journal["passed"], 0);
    EXPECT_EQ(r.journal["claims"]["failed"], 0);
    EXPECT_GT(r.journal["claims"]["passed"].get<int>(), 0);
    EXPECT_FALSE(r.journal.contains("stress"));
    EXPECT_NE(r.run.out.find("\nclaims: "), std::string::npos) << r.run.out;
    expect_reasons(r.journal);
  }
}

TEST(ClaimsCheck, EachFaultyModeFailsItsOwnClaimAndOnlyThatOne) {
  struct Case {
    const char* mode;
    const char* format;
    const char* feature;  // the one that fails; none: nothing fails
    const char* words;    // in the console
  };
  const Case cases[] = {
      {"latency-short", "vst3", "latency", "it reports a latency of 32 samples, but delays its input by 64 samples"},
      {"latency-short", "clap", "latency", "it reports a latency of 32 samples, but delays its input by 64 samples"},
      {"latency-short", "lv2", "latency", "it reports a latency of 32 samples, but delays its input by 64 samples"},
      {"tail-short", "vst3", "tail", "after the input ended; it reports a tail of 1024 samples"},
      {"tail-short", "clap", "tail", "after the input ended; it reports a tail of 1024 samples"},
      // LV2 has no tail to report: the echo is no lie there.
      {"tail-short", "lv2", nullptr, "no tail reported: LV2 has no way for a plug-in to report a tail"},
      {"blows-up-at-384k", "vst3", "sample-rates", "the peak is 68.0 dB, the limit is 24 dB"},
      {"blows-up-at-384k", "clap", "sample-rates", "the peak is 68.0 dB, the limit is 24 dB"},
      {"blows-up-at-384k", "lv2", "sample-rates", "the peak is 68.0 dB, the limit is 24 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.mode, c.format));
    const testing::CheckRun r = testing::check(in_format("Faulty", c.format), kMine, {}, {{"FAULTY_MODE", c.mode}});
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    std::set<std::string> failed;
    for (const auto& [slug, verdict] : verdicts(r.journal))
      if (verdict == "fail") failed.insert(slug);
    EXPECT_EQ(failed, c.feature ? std::set<std::string>{c.feature} : std::set<std::string>{}) << r.run.out;
    EXPECT_EQ(r.run.status, c.feature ? 1 : 0) << r.run.out;
    EXPECT_NE(r.run.out.find(c.words), std::string::npos) << r.run.out;
  }
}

// A rate refused in the format's own way is no fault: not applicable with the plug-in's answer, a
// note, and the scenario's other steps not run.
TEST(ClaimsCheck, ARateRefusedInTheFormatsOwnWayIsNotApplicableAndANote) {
  for (const char* format : {"vst3", "clap", "lv2"}) {
    SCOPED_TRACE(format);
    const testing::CheckRun r =
        testing::check(in_format("Faulty", format), {"sample-rates"}, {}, {{"FAULTY_MODE", "refuses-384k"}});
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_NE(r.run.out.find("\nclaims: 6 scenarios: 5 passed, 1 not applicable.\n"), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("note: it refuses 384000 Hz, in its format's own way: "), std::string::npos) << r.run.out;
    const Json& last = r.journal["features"][0]["scenarios"].back();
    EXPECT_EQ(last["verdict"], "not applicable");
    EXPECT_EQ(last["reason"].get<std::string>().rfind("it refuses 384000 Hz: ", 0), 0u) << last.dump();
    const Json& cues = last["cues"];
    ASSERT_EQ(cues.size(), 6u);  // loaded, the rate refused, then four not run
    for (std::size_t i = 2; i < cues.size(); ++i) EXPECT_EQ(cues[i]["evidence"], "not run") << i;
  }
}

// A latency a parameter moves: announced by the format's protocol and then applied, it passes (VST3
// restartComponent, LV2's latency port, CLAP request_restart); changed while active with no word to
// the host, it fails, naming the protocol.
TEST(ClaimsCheck, ALatencyAParameterChangesMustBeAnnouncedByTheFormatsProtocol) {
  struct Case {
    fs::path plugin;
    const char* mode;  // FAULTY_MODE, or none
    int status;
    const char* words;
  };
  const fs::path hosting(KORVEL_CLAP_HOSTING);
  const Case cases[] = {
      {testing::fixture("Faulty"), "latency-by-trim", 0,
       "2 changes, each announced; with Trim at 1: it reports a latency of 64 samples; it delays by 64 samples"},
      {testing::lv2_fixture("Faulty"), "latency-by-trim", 0,
       "2 changes, each announced; with Trim at 1: it reports a latency of 64 samples; it delays by 64 samples"},
      {hosting / "LatencyRestart.clap", nullptr, 0,
       "2 changes, each announced; with Level at 1: it reports a latency of 64 samples; it delays by 64 samples"},
      {hosting / "LatencyActive.clap", nullptr, 1,
       "-> its latency went from 0 to 64 samples with Level at 1, and it did not tell the host (latency.changed while "
       "it is activated, or request_restart while it is active)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin.string());
    std::vector<std::pair<std::string, std::string>> env;
    if (c.mode) env.emplace_back("FAULTY_MODE", c.mode);
    const testing::CheckRun r = testing::check(c.plugin, {"latency"}, {}, env);
    EXPECT_EQ(r.run.status, c.status) << r.run.out;
    EXPECT_NE(r.run.out.find(c.words), std::string::npos) << r.run.out;
  }
}

// The group after the suite and after the stress group, in the console, the journal and JUnit.
TEST(ClaimsCheck, TheGroupRunsAfterTheSelectedFeaturesAndShowsInEveryOutput) {
  testing::TempFolder s;
  const fs::path junit = s / "report.xml";
  const testing::CheckRun r = testing::check(testing::fixture("Gain"), {"scan-and-load"},
                                             {"--claims", "--junit", junit.string()});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  const std::size_t suite = r.run.out.find("  pass  scan and load ");
  const std::size_t heading =
      r.run.out.find(fmt::format("\nclaims \u00b7 {} tests\n", korvel::claims_suite().size()));
  const std::size_t summary = r.run.out.find("\nclaims: ");
  ASSERT_NE(suite, std::string::npos) << r.run.out;
  ASSERT_NE(heading, std::string::npos) << r.run.out;
  EXPECT_LT(suite, heading);
  EXPECT_LT(heading, summary);
  ASSERT_TRUE(r.journal.is_object());
  std::vector<std::string> order;
  for (const Json& f : r.journal["features"]) order.push_back(f.value("slug", ""));
  std::vector<std::string> expected{"scan-and-load"};
  for (const auto& e : korvel::claims_suite()) expected.emplace_back(e.id);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(r.journal["claims"]["name"], "claims");
  const auto xml = korvel::read_file(junit);
  ASSERT_TRUE(xml) << xml.message();
  EXPECT_NE(xml->find("claims \u00b7 Latency"), std::string::npos) << *xml;
}

}  // namespace
