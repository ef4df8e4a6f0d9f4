// The stress group end to end: korvel checks the clean fixtures and Faulty in each mode that a
// stress feature exists to catch.
#include <set>
#include <string>
#include <vector>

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
    EXPECT_NE(r.run.out.find("stress: pass."), std::string::npos) << r.run.out;
  }
}

TEST(StressCheck, EachFaultyModeFailsItsOwnFeatureAndOnlyThatOne) {
  struct Case {
    const char* mode;
    const char* feature;
    const char* words;  // in the console's account of the failure
  };
  const Case cases[] = {
      // A state cut short, read as if whole and taken; a corrupt state that brings it down; random
      // bytes taken as a state, and the output then not a number.
      {"short-read", "state-streams", "was taken half-way"},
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
