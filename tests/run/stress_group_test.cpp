#include "run/stress_group.h"

#include <gtest/gtest.h>

#include "report/console.h"
#include "report/journal.h"

namespace korvel {
namespace {

FeatureList known() {
  FeatureList all;
  for (const char* head : {"Feature: A\n", "Feature: B\n", "@stress\nFeature: S\n", "@stress\nFeature: T\n"}) {
    auto f = gherkin::parse(std::string(head) + "  Scenario: s\n    Given the plug-in is loaded\n");
    EXPECT_TRUE(f.ok()) << f.message();
    all.emplace_back(std::string(1, static_cast<char>(f->name[0] - 'A' + 'a')), *f);
  }
  return all;
}

std::vector<std::string> picked(const std::vector<std::string>& only, bool stress) {
  auto list = pick_features(known(), only, stress);
  EXPECT_TRUE(list.ok()) << list.message();
  std::vector<std::string> ids;
  if (list)
    for (const auto& [id, f] : *list) ids.push_back(id);
  return ids;
}

TEST(PickFeatures, OnlyAndStressTogether) {
  using V = std::vector<std::string>;
  struct Case {
    V only;
    bool stress;
    V expected;
  };
  const Case cases[] = {
      {{}, false, {"a", "b"}},              // the suite alone
      {{}, true, {"a", "b", "s", "t"}},     // the group after it
      {{"b"}, false, {"b"}},                // --only of the suite's
      {{"b"}, true, {"b", "s", "t"}},       // --stress --only of the suite's: that one and the group
      {{"t"}, false, {"t"}},                // --only of a stress feature needs no --stress
      {{"t", "a"}, true, {"a", "t"}},       // a named stress feature narrows the group; suite order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.only) + (c.stress ? " --stress" : ""));
    EXPECT_EQ(picked(c.only, c.stress), c.expected);
  }
  const auto unknown = pick_features(known(), {"nope"}, true);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message(), "no feature called \"nope\"; there are: a, b, s, t");
}

TEST(StressJournal, TheSuiteJournalIsUntouchedWithoutTheGroup) {
  report::JournalRun run;
  run.suite_hash = "sha256:suite";
  run.bundle_hash = "sha256:bundle";
  const auto now = std::chrono::system_clock::now();
  const Json plain = report::journal(run, now);
  EXPECT_FALSE(plain.contains("stress"));

  GroupCount count;
  count.count.passed = 3;
  count.count.failed = 1;
  count.count.warnings = 2;
  run.stress = stress_json(count);
  const Json stressed = report::journal(run, now);
  EXPECT_EQ(stressed["stress"], (Json{{"failed", 1},
                                      {"hash", stress_hash()},
                                      {"name", "stress"},
                                      {"not_applicable", 0},
                                      {"passed", 3},
                                      {"warnings", 2}}));
  EXPECT_NE(stressed["run_id"], plain["run_id"]);
  Json without = stressed;
  without.erase("stress");
  without["run_id"] = plain["run_id"];
  EXPECT_EQ(without, plain);  // nothing else moves
  EXPECT_FALSE(stress_hash().empty());
}

TEST(StressConsole, GroupLines) {
  EXPECT_EQ(report::group_header("stress", 3), "\nstress \u00b7 3 tests");
  const auto count = [](std::size_t passed, std::size_t failed, std::size_t warnings, std::size_t not_applicable) {
    report::VerdictCount c;
    c.passed = passed;
    c.failed = failed;
    c.warnings = warnings;
    c.not_applicable = not_applicable;
    return c;
  };
  EXPECT_EQ(report::group_summary("stress", count(5, 0, 0, 0)), "stress: pass. 5 scenarios.");
  EXPECT_EQ(report::group_summary("stress", count(4, 2, 0, 0)), "stress: 2 of 6 scenarios failed.");
  EXPECT_EQ(report::group_summary("stress", count(17, 0, 1, 1)),
            "stress: 19 scenarios: 17 passed, 1 warning, 1 not applicable.");
  EXPECT_EQ(report::group_summary("stress", count(14, 2, 3, 0)), "stress: 19 scenarios: 14 passed, 2 failed, 3 warnings.");
}

}  // namespace
}  // namespace korvel
