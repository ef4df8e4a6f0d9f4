// The stress group end to end: korvel checks the clean fixtures and Faulty in each mode that a
// stress feature exists to catch.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "integration/korvel_run.h"
#include "run/suite.h"

namespace {

using korvel::Json;
namespace testing = korvel::testing;

std::vector<std::string> stress_ids() {
  std::vector<std::string> ids;
  for (const auto& e : korvel::stress_suite()) ids.emplace_back(e.id);
  return ids;
}

// The slugs of the journal's failed features.
std::set<std::string> failed_features(const Json& journal) {
  std::set<std::string> out;
  for (const Json& f : journal.value("features", Json::array()))
    if (!f.value("ok", false)) out.insert(f.value("slug", ""));
  return out;
}

TEST(StressCheck, TheCleanFixturesPassEveryStressFeature) {
  for (const char* bundle : {"Gain", "Synth"}) {
    SCOPED_TRACE(bundle);
    const testing::CheckRun r = testing::check(testing::fixture(bundle), stress_ids());
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_EQ(failed_features(r.journal), std::set<std::string>{}) << r.run.out;
    for (const Json& f : r.journal["features"]) EXPECT_EQ(f.value("group", ""), "stress");
    // The suite's own count is untouched; the group has its own.
    EXPECT_EQ(r.journal["passed"], 0);
    EXPECT_EQ(r.journal["stress"]["failed"], 0);
    EXPECT_GT(r.journal["stress"]["passed"].get<int>(), 0);
    // every feature passes but presets, which a VST3 plug-in gives none of its own for
    EXPECT_NE(r.run.out.find("stress: 19 scenarios: 18 passed, 1 not applicable.\n"), std::string::npos) << r.run.out;
  }
}

TEST(StressCheck, EachFaultyModeFailsItsOwnFeatureAndOnlyThatOne) {
  struct Case {
    const char* mode;
    const char* feature;
    const char* words;  // in the console's account of the failure
  };
  const Case cases[] = {
      // A corrupt state that brings it down; random bytes taken as a state, and the output then not a
      // number.
      {"crash-bad-state", "state-streams", "brought the test process down"},
      {"nan-after-bad-state", "state-streams", "samples were not finite numbers"},
      {"fixed-block", "block-sizes", "brought the test process down"},
      // The evidence says where the difference starts, and where that falls in its block.
      {"stale-rate", "re-activation", "dB; it starts at sample "},
      {"racy-state", "threads", "are not finite numbers"},
      {"restart-in-process", "host-callback-threads", "restartComponent, first from Faulty.so"},
      // A plug-in that refuses every layout fails the bus feature with its answers, not korvel.
      {"refuse-layouts", "buses", "it refused its own arrangement, stereo\u2192stereo"},
      // Its sound added to what the buffers held: every sample of a pattern left, and its last block
      // looping for good once the sound has ended.
      {"adds-into-output", "output-buffers", "48128 of 48128 output samples still held the not-finite pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const testing::CheckRun r = testing::check(testing::fixture("Faulty"), stress_ids(), {}, {{"FAULTY_MODE", c.mode}});
    EXPECT_EQ(r.run.status, 1) << r.run.out << r.run.err;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_EQ(failed_features(r.journal), std::set<std::string>{c.feature}) << r.run.out;
    EXPECT_NE(r.run.out.find(c.words), std::string::npos) << r.run.out;
  }
}

// The verdict of each stress feature of a journal, by slug.
std::map<std::string, std::string> verdicts(const Json& journal) {
  std::map<std::string, std::string> out;
  for (const Json& f : journal.value("features", Json::array()))
    out[f.value("slug", "")] = f.value("ok", false) ? f.value("verdict", "pass") : "fail";
  return out;
}

// A damaged state taken half-way is a warning in both formats: the check passes, says so, and
// counts it; --strict fails it. A crash on one fails in both.
TEST(StressCheck, ADamagedStateTakenHalfWayWarnsAndACrashOnOneFails) {
  struct Case {
    const char* mode;
    bool clap;
    const char* verdict;  // of state-streams
    const char* words;    // in the console
  };
  const Case cases[] = {
      {"half-way-state", false, "warning", "the state cut to 8 of 16 bytes was taken half-way"},
      {"half-way-state", true, "warning", "the state cut to 8 of 16 bytes was taken half-way"},
      // A state cut short, read as if whole and taken.
      {"short-read", false, "warning", "an empty state was taken half-way"},
      {"crash-bad-state", true, "fail", "brought the test process down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.mode, c.clap ? "clap" : "vst3"));
    const auto plugin = c.clap ? testing::clap_fixture("Faulty") : testing::fixture("Faulty");
    const testing::CheckRun r = testing::check(plugin, {"state-streams"}, {}, {{"FAULTY_MODE", c.mode}});
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_EQ(verdicts(r.journal), (std::map<std::string, std::string>{{"state-streams", c.verdict}})) << r.run.out;
    EXPECT_NE(r.run.out.find(c.words), std::string::npos) << r.run.out;
    const bool warned = std::string(c.verdict) == "warning";
    EXPECT_EQ(r.run.status, warned ? 0 : 1) << r.run.out;
    if (!warned) continue;
    EXPECT_NE(r.run.out.find("\n  warn  state streams             1 of 2 scenarios warned\n"), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("\nstress: 2 scenarios: 1 passed, 1 warning.\n"), std::string::npos) << r.run.out;
    EXPECT_EQ(r.journal["stress"]["warnings"], 1);
    // --strict makes the warning fail, and says so in the header.
    const testing::CheckRun strict = testing::check(plugin, {"state-streams"}, {"--strict"}, {{"FAULTY_MODE", c.mode}});
    EXPECT_EQ(strict.run.status, 1) << strict.run.out;
    EXPECT_NE(strict.run.out.find(" (reference: Linux, x86-64) \u00b7 strict: warnings fail\n"), std::string::npos)
        << strict.run.out;
    EXPECT_EQ(verdicts(strict.journal), (std::map<std::string, std::string>{{"state-streams", "fail"}}));
    EXPECT_NE(strict.run.out.find("\n  FAIL  state streams             1 of 2 scenarios failed\n"), std::string::npos);
    EXPECT_EQ(strict.journal["strict"], true);
  }
}

// A check that finds nothing to check is not applicable, with its reason; the check passes.
TEST(StressCheck, NothingToAutomateSweepOrOfferIsNotApplicable) {
  struct Case {
    const char* mode;
    std::map<std::string, std::string> verdicts;
    std::vector<std::string> lines;  // of the console
  };
  const Case cases[] = {
      {"no-params",
       {{"automation", "not applicable"}, {"buses", "pass"}, {"host-callback-threads", "not applicable"}},
       {"\n  n/a   automation                nothing to automate: no automatable parameter\n",
        "\n  n/a   host callback threads     nothing to sweep: no automatable parameter\n",
        "\nstress: 6 scenarios: 4 passed, 2 not applicable.\n"}},
      // The side-chain switch still passes: the feature passes, three of its scenarios not applicable.
      {"midi-only",
       {{"automation", "pass"}, {"buses", "pass"}, {"host-callback-threads", "pass"}},
       {"\nstress: 6 scenarios: 3 passed, 3 not applicable.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const testing::CheckRun r = testing::check(testing::fixture("Faulty"), {"automation", "buses", "host-callback-threads"},
                                               {}, {{"FAULTY_MODE", c.mode}});
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_EQ(verdicts(r.journal), c.verdicts) << r.run.out;
    for (const std::string& line : c.lines) EXPECT_NE(r.run.out.find(line), std::string::npos) << line << r.run.out;
  }
}

TEST(StressCheck, NothingToCheckAndAStateReadInPiecesAreNoFault) {
  struct Case {
    const char* mode;
    std::vector<std::string> words;  // in the console or the journal
  };
  const Case cases[] = {
      {"no-params", {"nothing to automate: no automatable parameter", "nothing to sweep: no automatable parameter",
                     "nothing to set: no automatable parameter"}},
      {"midi-only", {"no audio bus to offer"}},
      // The console shows the note under the feature's pass line.
      {"whole-reads", {"state streams", "\n          note: state read in pieces: refused (VST3 hosts hand over a state "
                                        "whole; the SDK's streams are short only at the end)\n"}},
      // Subnormal output samples are counted in a note, never a failure.
      {"denormal", {"output buffers", "output samples are subnormal, the first at "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const testing::CheckRun r = testing::check(testing::fixture("Faulty"), stress_ids(), {}, {{"FAULTY_MODE", c.mode}});
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_TRUE(r.journal.is_object()) << r.run.err;
    EXPECT_EQ(failed_features(r.journal), std::set<std::string>{}) << r.run.out;
    const std::string seen = r.run.out + r.journal.dump();
    for (const std::string& w : c.words) EXPECT_NE(seen.find(w), std::string::npos) << w << "\n" << r.run.out;
  }
}

TEST(StressCheck, MonoAndSideChainBusesPassTheBusFeature) {
  for (const char* mode : {"mono", "sidechain"}) {
    SCOPED_TRACE(mode);
    const testing::CheckRun r = testing::check(testing::fixture("Faulty"), {"buses"}, {}, {{"FAULTY_MODE", mode}});
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  }
  // The side-chain was really switched; a plug-in without one says so.
  const testing::CheckRun chained = testing::check(testing::fixture("Faulty"), {"buses"}, {}, {{"FAULTY_MODE", "sidechain"}});
  EXPECT_NE(chained.journal.dump().find("1 auxiliary bus switched on and off twice"), std::string::npos);
  // A run of stress features only is headed by its group, with no empty tier 1 before it.
  EXPECT_NE(chained.run.out.find("\nstress \u00b7 1 tests \u00b7 vst3 on linux (reference: Linux, x86-64)\n\n"),
            std::string::npos)
      << chained.run.out;
  EXPECT_EQ(chained.run.out.find("tier 1"), std::string::npos) << chained.run.out;
  EXPECT_EQ(chained.run.out.find("\n\nstress \u00b7"), std::string::npos) << chained.run.out;
}

TEST(StressCheck, StressWithOnlyRunsThatFeatureAndTheGroupAfterIt) {
  const testing::CheckRun r = testing::check(testing::fixture("Gain"), {"format-validator"}, {"--stress"});
  EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.journal.is_object());
  std::vector<std::string> slugs;
  for (const Json& f : r.journal["features"]) slugs.push_back(f.value("slug", ""));
  std::vector<std::string> expected = {"format-validator"};
  for (const auto& id : stress_ids()) expected.push_back(id);
  EXPECT_EQ(slugs, expected);
  EXPECT_EQ(r.journal["passed"], 1);
  EXPECT_TRUE(r.journal["stress"]["hash"].is_string());
  EXPECT_NE(r.run.out.find("stress \u00b7 " + std::to_string(stress_ids().size()) + " tests"), std::string::npos)
      << r.run.out;

  // Without --stress the journal is the suite's alone, with the run id of the suite's hash.
  const testing::CheckRun plain = testing::check(testing::fixture("Gain"), {"format-validator"});
  ASSERT_TRUE(plain.journal.is_object());
  EXPECT_FALSE(plain.journal.contains("stress"));
  EXPECT_FALSE(plain.journal["features"][0].contains("group"));
  EXPECT_NE(plain.journal["run_id"], r.journal["run_id"]);
  EXPECT_EQ(plain.journal["suite"], r.journal["suite"]);
}

}  // namespace
