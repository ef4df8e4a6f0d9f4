#include "run/weights.h"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/suite.h"

namespace korvel {
namespace {

using ::testing::ElementsAre;

Scenario first_scenario(std::string_view text) { return gherkin::parse(text).value().scenarios.at(0); }

TEST(Weights, ScenariosThatReadTimeCostOrOpenTheAppRunAlone) {
  std::vector<std::string> alone;
  for (const auto& [id, feature] : features(std::nullopt, true))
    for (std::size_t i = 0; i < feature.scenarios.size(); ++i)
      if (runs_alone(feature.scenarios[i])) alone.push_back(fmt::format("{}-{}", id, i));
  // Scan and load's second scenario only renders: it reads no time.
  EXPECT_THAT(alone, ElementsAre("scan-and-load-0", "nan-and-denormal-0", "cpu-budget-0", "cpu-budget-1",
                                 "plate-knobs-0", "plate-reopen-0"));

  // A custom scenario is judged by its steps, whatever its feature's name.
  EXPECT_TRUE(runs_alone(first_scenario("Feature: Mine\n  Scenario: a\n    Given the plug-in is loaded\n"
                                        "    Then no block took longer than 50 % of its own length\n")));
  EXPECT_FALSE(runs_alone(first_scenario("Feature: CPU budget\n  Scenario: a\n    Given the plug-in is loaded\n"
                                         "    When 6 seconds are rendered 3 times with a tone in and a chord held\n")));
}

TEST(Weights, ScenariosThatMostlyWaitHoldAnEighthOfACore) {
  std::vector<std::string> waiting;
  for (const auto& [id, feature] : features(std::nullopt, true))
    for (std::size_t i = 0; i < feature.scenarios.size(); ++i) {
      const double share = core_share(feature.scenarios[i]);
      if (share != 1) waiting.push_back(fmt::format("{}-{} {}", id, i, share));
    }
  EXPECT_THAT(waiting, ElementsAre("editor-open-and-close-0 0.125", "plate-knobs-0 0.125", "plate-reopen-0 0.125"));

  // The longest step decides, whatever the feature's name: a long render beside a few editor cycles
  // computes; many cycles beside a short render wait.
  const std::string head = "Feature: Editor open and close\n  Scenario: a\n    Given the plug-in is loaded\n";
  EXPECT_EQ(core_share(first_scenario(head + "    When the editor is opened and closed 2 times\n"
                                             "    And 30 seconds are rendered with a tone in and a chord held\n")),
            1);
  EXPECT_EQ(core_share(first_scenario(head + "    When the editor is opened and closed 40 times\n"
                                             "    And 1 seconds are rendered with a tone in and a chord held\n")),
            0.125);
  EXPECT_EQ(core_share(first_scenario("Feature: Mine\n  Scenario: a\n    Given the plug-in is loaded\n")), 1);

  const Job job = scenario_job(first_scenario(head + "    When the editor is opened and closed 80 times\n"), [] { return Json(1); });
  EXPECT_FALSE(job.alone);
  EXPECT_EQ(job.share, 0.125);
  EXPECT_GT(job.weight, 10);
  EXPECT_EQ(job.run(), 1);
}

}  // namespace
}  // namespace korvel
