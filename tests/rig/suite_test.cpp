// The built-in features run in this process, step by step through the step
// vocabulary, on the test plug-ins: the clean ones pass, and each fault turns
// exactly the features red that are there to catch it.
//
// The timed checks are kept out of the verdicts: the CPU budget is raised out of
// reach and the cpu-budget feature is not run (scripts/measure-cpu measures it).
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "rig/step_table.h"
#include "rig/world.h"
#include "run/suite.h"
#include "world_fixture_support.h"

namespace korvel::rig {
namespace {

using testing::FaultyMode;
using testing::fixture;

const std::set<std::string> kNotRun = {"cpu-budget", "editor-open-and-close"};

// The ids of the features with a failed scenario.
std::set<std::string> failing(const std::string& plugin, std::optional<Fault> fault = std::nullopt) {
  const auto list = select_features(std::nullopt, false);
  EXPECT_TRUE(list) << list.message();
  std::set<std::string> failed;
  for (const auto& [id, feature] : *list) {
    if (kNotRun.count(id)) continue;
    for (const Scenario& scenario : feature.scenarios) {
      World world(fixture(plugin), std::nullopt, fault);
      world.cpu_budget = 1e12;
      for (const Step& step : scenario.steps) {
        const auto result = steps::run(world, step.text);
        if (!result) {
          failed.insert(id);
          break;
        }
      }
    }
  }
  return failed;
}

using Ids = std::set<std::string>;

TEST(Suite, CleanPluginsPass) {
  EXPECT_EQ(failing("Gain"), Ids{});
  EXPECT_EQ(failing("Synth"), Ids{});
  EXPECT_EQ(failing("Faulty"), Ids{});
}

TEST(Suite, EachInjectedFaultIsCaughtWhereItShouldBe) {
  EXPECT_EQ(failing("Gain", Fault::nan), (Ids{"scan-and-load", "parameter-fuzz", "rate-and-buffer-sweep",
                                                "nan-and-denormal", "silence-in-silence-out", "offline-determinism"}));
  EXPECT_EQ(failing("Gain", Fault::noise), (Ids{"silence-in-silence-out", "offline-determinism"}));
  EXPECT_EQ(failing("Gain", Fault::state_loss), (Ids{"state-round-trip"}));
}

TEST(Suite, FaultyPluginsFailTheirOwnFeatures) {
  const struct {
    const char* mode;
    Ids failed;
  } cases[] = {
      {"nan", {"scan-and-load", "parameter-fuzz", "rate-and-buffer-sweep", "nan-and-denormal", "silence-in-silence-out",
               "offline-determinism"}},
      {"noise", {"silence-in-silence-out", "offline-determinism"}},
      {"dc", {"silence-in-silence-out"}},
      {"state-loss", {"state-round-trip"}},
      {"refuse", {"scan-and-load", "parameter-fuzz", "rate-and-buffer-sweep", "nan-and-denormal", "offline-determinism"}},
  };
  for (const auto& c : cases) {
    FaultyMode mode(c.mode);
    EXPECT_EQ(failing("Faulty"), c.failed) << c.mode;
  }
}

}  // namespace
}  // namespace korvel::rig
