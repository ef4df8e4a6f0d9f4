// The four verdicts in every output: the console's words and counts, the journal's entries, the
// report JSON and page, the overview, JUnit, GitHub and merge; and a journal written before there
// were four, which reads as passes and failures.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "journal_samples.h"
#include "report/console.h"
#include "report/github.h"
#include "report/junit.h"
#include "report/merge.h"
#include "report/overview.h"
#include "report/reportgen.h"
#include "report/verdict.h"

namespace korvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using report::Verdict;
using samples::cue;

// Follows the verdicts pass, fail, warning and not applicable from single cues up to scenarios,
// features and the run, and then into the outputs. The helpers build one journal with a warned and
// a not applicable scenario in a stress group, and most output tests read that same journal.
// marked works on its own copy of an entry and leaves "ok" alone, so a warning is an entry with
// "ok": true and a verdict beside it. The last test uses entries without a verdict member and
// merges them with the newer kind.
Json marked(Json entry, const char* verdict) {
  entry["verdict"] = verdict;
  return entry;
}

// The cue's ok stays true, since a warning does not fail the run. Its text and evidence are
// matched word for word in the report, JUnit and GitHub tests, so a change here has to be made
// there as well.
Json warned_cue() {
  return marked(cue("And", "bad states are given to the plug-in with seed 12", true,
                    "an empty state was taken half-way"),
                "warning");
}

// The evidence doubles as the reason shown for the whole scenario and feature, which is why the
// outputs are searched for this exact text.
Json not_applicable_cue() {
  return marked(cue("When", "2 seconds are rendered with every automatable parameter moved at several points per block "
                            "with seed 4",
                    true, "nothing to automate: no automatable parameter"),
                "not applicable");
}

// The passing run with a stress group: state streams with one scenario passed and one warned, and
// automation, which could not apply.
Json journal_with_verdicts() {
  report::JournalRun run = samples::passing_run();
  // The warned scenario holds a clean cue after the warned one, and the feature a clean scenario
  // before it, so the outputs must pick out the right entry and count one warning in two
  // scenarios.
  Json state = samples::feature(
      "State streams", "state-streams",
      {samples::scenario("A kept state restores every parameter", true, {cue("Then", "the plug-in still renders cleanly", true, "clean")}),
       marked(samples::scenario("Bad states are refused whole or taken, never half-way", true,
                                {warned_cue(), cue("Then", "the plug-in still renders cleanly", true, "clean")}),
              "warning")});
  state["verdict"] = "warning";
  // The group sends a feature to the stress part of the report and puts "stress" before its name
  // in JUnit and GitHub.
  state["group"] = "stress";
  Json automation = samples::feature(
      "Automation", "automation",
      {marked(samples::scenario("Several points per block on every parameter", true, {not_applicable_cue()}),
              "not applicable")});
  automation["scenarios"][0]["reason"] = "nothing to automate: no automatable parameter";
  automation["verdict"] = "not applicable";
  automation["group"] = "stress";
  run.features.push_back(state);
  run.features.push_back(automation);
  // These totals have to agree with the three scenarios added above: one passed, one warned, one
  // not applicable. The run's own count is left alone, so it knows nothing of them.
  run.groups["stress"] = Json{{"failed", 0}, {"hash", "h"}, {"name", "stress"}, {"not_applicable", 1}, {"passed", 1}, {"warnings", 1}};
  return report::journal(run, samples::sample_time());
}

TEST(Verdicts, AScenarioFailsWarnsDoesNotApplyOrPassesByItsCues) {
  const Json passed = cue("Then", "x", true, "fine"), failed = cue("Then", "x", false, "bad");
  struct Case {
    std::vector<Json> cues;
    Verdict verdict;
  };
  // The cases fix the order of precedence within a scenario: a failure beats a warning, a warning
  // beats not applicable, and not applicable beats a pass. A scenario without cues passes.
  const Case cases[] = {
      {{passed}, Verdict::pass},
      {{passed, warned_cue()}, Verdict::warning},
      {{not_applicable_cue(), passed}, Verdict::not_applicable},
      {{not_applicable_cue(), warned_cue()}, Verdict::warning},  // a finding outweighs nothing to check
      {{warned_cue(), failed}, Verdict::fail},
      {{}, Verdict::pass},
  };
  for (const Case& c : cases) EXPECT_EQ(report::scenario_verdict(Json(c.cues)), c.verdict) << Json(c.cues).dump();
  // The reason is the evidence of the cue that could not apply, so the "fine" of the passed cue
  // before it is skipped.
  EXPECT_EQ(report::not_applicable_reason(Json::array({passed, not_applicable_cue()})),
            "nothing to automate: no automatable parameter");

  // An entry of an older journal has only "ok"; a "verdict" beside "ok": false is no pass.
  EXPECT_EQ(report::verdict_of(Json{{"ok", true}}), Verdict::pass);
  EXPECT_EQ(report::verdict_of(Json{{"ok", false}}), Verdict::fail);
  EXPECT_EQ(report::verdict_of(Json{{"ok", false}, {"verdict", "warning"}}), Verdict::fail);
  EXPECT_EQ(report::verdict_of(Json{{"ok", true}, {"verdict", "pass"}}), Verdict::pass);
}

TEST(Verdicts, AFeatureFailsOnAFailureWarnsOnAWarningAndDoesNotApplyWhenNoneApplied) {
  // Adds the verdicts one by one as a feature's scenarios would be counted; feature_verdict sees
  // only the totals, so their order cannot matter.
  const auto count = [](std::vector<Verdict> verdicts) {
    report::VerdictCount c;
    for (Verdict v : verdicts) c.add(v);
    return c;
  };
  EXPECT_EQ(report::feature_verdict(count({Verdict::pass, Verdict::warning, Verdict::fail})), Verdict::fail);
  EXPECT_EQ(report::feature_verdict(count({Verdict::not_applicable, Verdict::warning})), Verdict::warning);
  EXPECT_EQ(report::feature_verdict(count({Verdict::not_applicable, Verdict::not_applicable})), Verdict::not_applicable);
  // This differs from a scenario, where one cue that does not apply outweighs a pass. A feature is
  // not applicable only when none of its scenarios applied.
  EXPECT_EQ(report::feature_verdict(count({Verdict::not_applicable, Verdict::pass})), Verdict::pass);
  EXPECT_EQ(report::count_words(count({Verdict::pass, Verdict::warning, Verdict::not_applicable})),
            "3 scenarios: 1 passed, 1 warning, 1 not applicable");

  // A pass or a failure is written as it always was; a warning and not applicable are "ok": true.
  for (const auto& [verdict, expected] :
       {std::pair{Verdict::pass, Json{{"ok", true}}}, std::pair{Verdict::fail, Json{{"ok", false}}},
        std::pair{Verdict::warning, Json{{"ok", true}, {"verdict", "warning"}}},
        std::pair{Verdict::not_applicable, Json{{"ok", true}, {"verdict", "not applicable"}}}}) {
    // Starting from an empty object shows every member that is written, so a needless "verdict" on
    // a pass or a failure would fail the comparison.
    Json entry = Json::object();
    report::mark_verdict(entry, verdict);
    EXPECT_EQ(entry, expected);
  }
}

TEST(Verdicts, TheConsoleShowsWarnAndNotApplicableAndCountsThem) {
  const std::vector<report::Problem> warnings = {
      {"Bad states", "And bad states are given to the plug-in with seed 12", "an empty state was taken half-way"}};
  // One problem against a total of 2 gives "1 of 2". The step and its evidence are indented under
  // the scenario's name, and the spaces are part of the expected text.
  EXPECT_EQ(report::warn_lines("state streams", 2, warnings),
            (std::vector<std::string>{"  warn  state streams             1 of 2 scenarios warned", "          Bad states",
                                      "            And bad states are given to the plug-in with seed 12",
                                      "            -> an empty state was taken half-way"}));
  // Here the evidence carries the word "warning:" itself, whereas warn_lines already says warn at
  // its head.
  EXPECT_EQ(report::warned_lines(warnings).back(), "            -> warning: an empty state was taken half-way");
  // A single scenario shows only the reason; with three, the number comes first.
  EXPECT_EQ(report::not_applicable_line("automation", 1, "nothing to automate: no automatable parameter"),
            "  n/a   automation                nothing to automate: no automatable parameter");
  EXPECT_EQ(report::not_applicable_line("buses", 3, "no audio bus to offer"),
            "  n/a   buses                     3 scenarios \u00b7 no audio bus to offer");

  // The same count is changed step by step through the rest of the test, so each expectation
  // depends on the assignments before it.
  report::VerdictCount c;
  c.passed = 17;
  EXPECT_EQ(report::run_summary(c, "4.5"), "local pass. 17 scenarios in 4.5 s.");
  c.failed = 2;
  // The total takes in the failures: 17 passed and 2 failed make 19.
  EXPECT_EQ(report::run_summary(c, "4.5"), "2 of 19 scenarios failed, in 4.5 s.");
  // With no failures left, the warning and the not applicable scenario bring the total back to 19,
  // and now the words list each part. The run still counts as a local pass.
  c.failed = 0;
  c.passed = 17;
  c.warnings = 1;
  c.not_applicable = 1;
  EXPECT_EQ(report::run_summary(c, "4.5"), "local pass. 19 scenarios: 17 passed, 1 warning, 1 not applicable, in 4.5 s.");
  EXPECT_EQ(report::group_summary("stress", c), "stress: 19 scenarios: 17 passed, 1 warning, 1 not applicable.");
}

TEST(Verdicts, TheJournalCountsThemOnlyWhereThereAreAny) {
  report::JournalRun run = samples::passing_run();
  // A run without warnings, or one that is not strict, leaves the members out altogether instead
  // of writing zero or false.
  EXPECT_FALSE(report::journal(run, samples::sample_time()).contains("warnings"));
  EXPECT_FALSE(report::journal(run, samples::sample_time()).contains("strict"));
  run.count.warnings = 2;
  run.count.not_applicable = 1;
  run.strict = true;
  const Json j = report::journal(run, samples::sample_time());
  EXPECT_EQ(j["warnings"], 2);
  EXPECT_EQ(j["not_applicable"], 1);
  EXPECT_EQ(j["strict"], true);
  // The warning was never added to the run's own count, so finding it here shows that
  // journal_count takes in the stress group too.
  EXPECT_EQ(report::journal_count(journal_with_verdicts()).warnings, 1u);
  // The words begin with a semicolon because they are made to be added to the end of another
  // sentence.
  EXPECT_EQ(report::aside_words(report::journal_count(journal_with_verdicts())), "; 1 warning, 1 not applicable");
}

TEST(Verdicts, TheReportAndItsPageShowThemAndAPassingRunWithWarningsEarnsItsBadge) {
  auto built = reportgen::build(journal_with_verdicts(), {});
  ASSERT_TRUE(built) << built.message();
  // r refers into built, so built has to live as long as r is used, down to the overview call that
  // takes its address.
  const Json& r = *built;
  EXPECT_EQ(r["verdict"]["passed"], true);
  // Neither the warning nor the scenario that could not apply costs the run its pass or its badge.
  EXPECT_EQ(r["badge"]["state"], "available");
  EXPECT_EQ(r["verdict"]["warnings"], 1);
  EXPECT_EQ(r["verdict"]["not_applicable"], 1);
  // The stress features are kept apart from the main tests, in the order in which they were added
  // to the run.
  const Json& state = r["stress"]["tests"][0];
  EXPECT_EQ(state["verdict"], "warning");
  // The four counts add up to the total, and the warned scenario is not counted as passed as well.
  EXPECT_EQ(state["scenarios"], (Json{{"passed", 1}, {"failed", 0}, {"warnings", 1}, {"not_applicable", 0}, {"total", 2}}));
  EXPECT_EQ(state["warnings"], Json::parse(R"([{"scenario": "Bad states are refused whole or taken, never half-way",
      "step": "And bad states are given to the plug-in with seed 12", "why": "an empty state was taken half-way"}])"));
  EXPECT_EQ(state["failures"], Json::array());
  const Json& automation = r["stress"]["tests"][1];
  EXPECT_EQ(automation["verdict"], "not applicable");
  EXPECT_EQ(automation["reason"], "nothing to automate: no automatable parameter");
  // A test without warnings has no such member at all, so a reader must look for it before using
  // it.
  EXPECT_FALSE(automation.contains("warnings"));

  const std::string page = reportgen::html(r);
  EXPECT_THAT(page, HasSubstr("<tr class=\"warned\"><td>State streams</td><td class=\"warn\">Warning</td><td>1 of 2</td>"
                              "<td>an empty state was taken half-way</td></tr>"));
  // The page counts the scenario that could not apply as 0 of 1, while the GitHub summary gives
  // the same feature 1/1.
  EXPECT_THAT(page, HasSubstr("<tr class=\"na\"><td>Automation</td><td class=\"no\">Not applicable</td><td>0 of 1</td>"
                              "<td>nothing to automate: no automatable parameter</td></tr>"));
  EXPECT_THAT(page, HasSubstr(" 1 warning and 1 not applicable, which do not change the verdict.</p>"));

  // The entry holds a pointer to the report and not a copy, so r must outlive the call.
  const std::string overview = reportgen::overview_html(journal_with_verdicts(), {{&r, "Gain.vst3", "g.html", "g.json", "g.svg"}});
  // The header's key matches the data-warnings attribute that each row carries, so the two names
  // have to change together.
  EXPECT_THAT(overview, HasSubstr("<th data-key=\"warnings\">Warnings</th>"));
  EXPECT_THAT(overview, HasSubstr(" data-warnings=\"1\" "));
  EXPECT_THAT(overview, HasSubstr("<td><span class=\"warn\">1 warning</span> \u00b7 <span class=\"muted\">1 not applicable</span></td>"));
}

TEST(Verdicts, JUnitSkipsWhatCouldNotApplyAndGitHubAnnotatesAWarning) {
  pugi::xml_document doc;
  // The nodes taken below are only handles into doc. pugixml gives an empty node when a lookup
  // finds nothing, and its attributes read as "", so a renamed suite shows up as a failed
  // comparison and not as a crash.
  ASSERT_TRUE(doc.load_string(report::junit_xml(journal_with_verdicts()).c_str()));
  const pugi::xml_node root = doc.child("testsuites");
  EXPECT_STREQ(root.attribute("failures").value(), "0");
  EXPECT_STREQ(root.attribute("skipped").value(), "1");
  // A suite's name is its group and its feature joined by a middle dot.
  const pugi::xml_node automation = root.find_child_by_attribute("testsuite", "name", "stress \u00b7 Automation");
  EXPECT_STREQ(automation.attribute("skipped").value(), "1");
  EXPECT_STREQ(automation.child("testcase").child("skipped").attribute("message").value(),
               "nothing to automate: no automatable parameter");
  const pugi::xml_node state = root.find_child_by_attribute("testsuite", "name", "stress \u00b7 State streams");
  const pugi::xml_node warned = state.find_child_by_attribute("testcase", "name", "Bad states are refused whole or taken, never half-way");
  EXPECT_STREQ(warned.child("properties").find_child_by_attribute("property", "name", "verdict").attribute("value").value(),
               "warning");
  // JUnit has no outcome for a warning, so the case passes, with the verdict as a property and the
  // finding in its output.
  EXPECT_STREQ(warned.child_value("system-out"),
               "warning: And bad states are given to the plug-in with seed 12 -> an empty state was taken half-way\n");
  EXPECT_FALSE(warned.child("failure"));

  const std::string annotations = report::github_annotations(journal_with_verdicts());
  // The whole output is compared, so the scenario that could not apply must add no annotation. In
  // the title the colon becomes %3A and the comma %2C, since GitHub reads both as separators
  // there.
  EXPECT_EQ(annotations,
            "::warning title=stress \u00b7 State streams%3A Bad states are refused whole or taken%2C never half-way::And "
            "bad states are given to the plug-in with seed 12 -> an empty state was taken half-way\n");
  const std::string summary = report::github_summary(journal_with_verdicts());
  // The summary counts every scenario that did not fail: the passed and the warned one make 2/2.
  EXPECT_THAT(summary, HasSubstr("| stress \u00b7 State streams | warn | 2/2 |"));
  EXPECT_THAT(summary, HasSubstr("| stress \u00b7 Automation | n/a | 1/1 |"));
  EXPECT_THAT(summary, HasSubstr("\n### Warnings\n\n- **stress \u00b7 State streams: Bad states"));
  // The section on failed steps is left out when nothing failed, even though there are warnings.
  EXPECT_THAT(summary, Not(HasSubstr("Failed steps")));
}

// A journal from before the four verdicts: its stress member has no warnings count and its entries
// only "ok". It still makes its report, merges beside a new one, and the merge reports.
TEST(Verdicts, AnOldJournalStillReportsAndMerges) {
  Json old = samples::failing_journal();
  // This entry gets no verdict, so everything read from it has to come from "ok".
  Json old_stress = samples::feature("State streams", "state-streams",
                                     {samples::scenario("Bad states", true, {cue("Then", "the plug-in still renders cleanly", true, "clean")})});
  old_stress["group"] = "stress";
  old["features"].push_back(old_stress);
  old["stress"] = Json{{"failed", 0}, {"hash", "h"}, {"name", "stress"}, {"passed", 1}};
  // Gives the old journal a bundle and hash of its own, so the merge below has two different
  // bundles to hold.
  old["bundle"] = "build/fixtures/Old.vst3";
  old["bundle_hash"] = "old";

  auto built = reportgen::build(old, {});
  ASSERT_TRUE(built) << built.message();
  EXPECT_EQ((*built)["verdict"]["passed"], false);
  // A count the journal does not have reads as zero, and the page then leaves out its sentence
  // about warnings.
  EXPECT_EQ((*built)["verdict"]["warnings"], 0);
  EXPECT_EQ((*built)["stress"]["tests"][0]["verdict"], "pass");
  EXPECT_EQ((*built)["tests"][0]["verdict"], "fail");
  EXPECT_THAT(reportgen::html(*built), Not(HasSubstr("which do not change the verdict")));

  auto merged = report::merge_journals({{"old.json", old}, {"new.json", journal_with_verdicts()}});
  ASSERT_TRUE(merged) << merged.message();
  // This counts bundles, not scenarios: only the old one failed.
  EXPECT_EQ((*merged)["failed_bundles"], 1);
  ASSERT_EQ((*merged)["reports"].size(), 2u);
  // The totals come from both sides: the failure from the old journal, the warning and the not
  // applicable scenario from the new one.
  const report::VerdictCount count = report::journal_count(*merged);
  EXPECT_EQ(count.failed, 1u);
  EXPECT_EQ(count.warnings, 1u);
  EXPECT_EQ(count.not_applicable, 1u);
  // Each report inside the merged journal must still be a complete journal that build accepts on
  // its own.
  for (const Json& each : (*merged)["reports"]) {
    auto again = reportgen::build(each, {});
    EXPECT_TRUE(again) << again.message();
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(report::junit_xml(*merged).c_str()));
  EXPECT_STREQ(doc.child("testsuites").attribute("failures").value(), "1");
  EXPECT_STREQ(doc.child("testsuites").attribute("skipped").value(), "1");
}

}  // namespace
}  // namespace korvel
