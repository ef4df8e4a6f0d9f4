#include "run/stress_group.h"

#include <gtest/gtest.h>

#include "report/console.h"
#include "report/journal.h"

namespace korvel {
namespace {

FeatureList known() {
  FeatureList all;
  for (const char* head : {"Feature: A\n", "Feature: B\n", "@stress\nFeature: S\n", "@stress\nFeature: T\n",
                           "@claims\nFeature: L\n", "@claims\nFeature: M\n"}) {
    auto f = gherkin::parse(std::string(head) + "  Scenario: s\n    Given the plug-in is loaded\n");
    EXPECT_TRUE(f.ok()) << f.message();
    all.emplace_back(std::string(1, static_cast<char>(f->name[0] - 'A' + 'a')), *f);
  }
  return all;
}

std::vector<std::string> picked(const std::vector<std::string>& only, const std::vector<std::string_view>& groups) {
  auto list = pick_features(known(), only, groups);
  EXPECT_TRUE(list.ok()) << list.message();
  std::vector<std::string> ids;
  if (list)
    for (const auto& [id, f] : *list) ids.push_back(id);
  return ids;
}

TEST(PickFeatures, OnlyAndTheGroupsTogether) {
  using V = std::vector<std::string>;
  using G = std::vector<std::string_view>;
  struct Case {
    V only;
    G groups;
    V expected;
  };
  const G stress{"stress"}, claims{"claims"}, both{"stress", "claims"};
  const Case cases[] = {
      {{}, {}, {"a", "b"}},                               // the suite alone
      {{}, stress, {"a", "b", "s", "t"}},                 // the group after it
      {{}, claims, {"a", "b", "l", "m"}},                 // --claims alone: the claims after the suite
      {{}, both, {"a", "b", "s", "t", "l", "m"}},         // the claims after the stress group
      {{"b"}, {}, {"b"}},                                 // --only of the suite's
      {{"b"}, stress, {"b", "s", "t"}},                   // --stress --only of the suite's: that one and the group
      {{"b"}, both, {"b", "s", "t", "l", "m"}},           // ... and both groups
      {{"t"}, {}, {"t"}},                                 // --only of a stress feature needs no --stress
      {{"m"}, {}, {"m"}},                                 // nor one of a claims feature --claims
      {{"t", "a"}, stress, {"a", "t"}},                   // a named stress feature narrows the group; suite order
      {{"l"}, both, {"s", "t", "l"}},                     // a named claims feature narrows its group alone
      {{"t", "m"}, both, {"t", "m"}},                     // one named in each narrows both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.only) + " " + ::testing::PrintToString(c.groups));
    EXPECT_EQ(picked(c.only, c.groups), c.expected);
  }
  const auto unknown = pick_features(known(), {"nope"}, stress);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.message(), "no feature called \"nope\"; there are: a, b, s, t, l, m");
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
  run.groups["stress"] = stress_json(count);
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

TEST(ClaimsJournal, TheClaimsGroupHasItsMemberAndMovesTheRunIdAsTheStressGroupDoes) {
  report::JournalRun run;
  run.suite_hash = "sha256:suite";
  run.bundle_hash = "sha256:bundle";
  const auto now = std::chrono::system_clock::now();
  GroupCount count;
  count.count.passed = 2;
  count.count.not_applicable = 1;
  run.groups["stress"] = stress_json(count);
  const Json stressed = report::journal(run, now);
  run.groups["claims"] = group_json("claims", count);
  const Json both = report::journal(run, now);
  EXPECT_EQ(both["claims"]["name"], "claims");
  EXPECT_EQ(both["claims"]["hash"], group_hash("claims"));
  EXPECT_EQ(both["claims"]["not_applicable"], 1);
  EXPECT_NE(group_hash("claims"), stress_hash());
  EXPECT_EQ(both["stress"], stressed["stress"]);
  EXPECT_NE(both["run_id"], stressed["run_id"]);  // the claims' hash is in the run id too
  run.groups.erase("stress");
  EXPECT_NE(report::journal(run, now)["run_id"], both["run_id"]);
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
