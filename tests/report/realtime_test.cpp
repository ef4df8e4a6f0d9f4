// The realtime finding as the console, the report and the step say it.
#include <gtest/gtest.h>

#include "common/realtime_finding.h"
#include "report/console.h"
#include "report/journal_samples.h"
#include "report/reportgen.h"

namespace korvel {
namespace {

Json item(Json counts, int hit, int of, Json sites = Json::array()) {
  return {{"kind", "realtime"}, {"counts", std::move(counts)}, {"blocks_hit", hit}, {"blocks_of", of},
          {"sites", std::move(sites)}};
}

const Json kSite = {{"kind", "alloc"}, {"text", "JuceSynth.so: SynthVoice::renderNextBlock(int) + 0x4c"}};

TEST(RealtimeFinding, CountsKindsInOrderAndNamesTheFirstSite) {
  struct Case {
    std::vector<Json> items;
    std::optional<std::string> expected;
  };
  const Json zero = {{"alloc", 0}, {"release", 0}, {"lock", 0}, {"sleep", 0}, {"file", 0}, {"process", 0}};
  const Case cases[] = {
      {{}, std::nullopt},
      {{item(zero, 0, 94)}, std::nullopt},
      {{item({{"alloc", 18}, {"release", 1}}, 18, 94, Json::array({kSite}))},
       "18 allocations, 1 release in process (18 of 94 blocks), first from JuceSynth.so: "
       "SynthVoice::renderNextBlock(int) + 0x4c"},
      // Several renders add up; the site is the first render's that has one.
      {{item({{"lock", 1}}, 1, 10), item({{"lock", 2}, {"sleep", 1}, {"file", 3}, {"process", 1}}, 2, 10,
                                         Json::array({kSite}))},
       "3 lock waits, 1 sleep, 3 file calls, 1 process call in process (3 of 20 blocks), first from "
       "JuceSynth.so: SynthVoice::renderNextBlock(int) + 0x4c"},
      // A damaged item counts for nothing rather than failing.
      {{Json("realtime"), item({{"alloc", "many"}}, 1, 1)}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(realtime_finding(c.items), c.expected);
}

// One feature's scenario entries, as a journal holds them.
Json scenarios_with(const Json& data) {
  return Json::array({{{"scenario", "s"},
                       {"ok", true},
                       {"cues", Json::array({{{"kw", "When"}, {"text", "t"}, {"ok", true}, {"data", data}}})}}});
}

TEST(RealtimeFinding, TheConsoleWarnsUnderAFeatureOnlyWhenCallsWereMade) {
  const Json zero = {{"alloc", 0}};
  EXPECT_EQ(report::realtime_line(scenarios_with(Json::array({item(zero, 0, 94)}))), std::nullopt);
  EXPECT_EQ(report::realtime_line(Json::array()), std::nullopt);
  EXPECT_EQ(report::realtime_line(scenarios_with(Json::array({item({{"sleep", 2}}, 2, 94)}))),
            "          realtime: 2 sleeps in process (2 of 94 blocks)");
}

TEST(RealtimeFinding, TheReportAndItsPageCarryItOnlyForATestThatMadeCalls) {
  Json journal = samples::passing_journal();
  // The first feature's first step also made two lock waits; the second's renders made none.
  journal["features"][0]["scenarios"][0]["cues"][0]["data"].push_back(item({{"lock", 2}}, 2, 94));
  journal["features"][1]["scenarios"][0]["cues"][0]["data"].push_back(item({{"lock", 0}}, 0, 94));
  const auto built = reportgen::build(journal, {});
  ASSERT_TRUE(built.ok()) << built.message();
  const Json& tests = (*built)["tests"];
  EXPECT_EQ(tests[0]["realtime"], "2 lock waits in process (2 of 94 blocks)");
  EXPECT_FALSE(tests[1].contains("realtime"));
  EXPECT_TRUE(tests[0]["ok"].get<bool>());  // a finding, not a verdict

  const std::string page = reportgen::html(*built);
  EXPECT_NE(page.find("<td class=\"bad\">Real-time</td><td colspan=\"2\">2 lock waits in process (2 of 94 blocks)</td>"),
            std::string::npos);
}

}  // namespace
}  // namespace korvel
