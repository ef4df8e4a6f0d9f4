// Calibration: the number of runs, the measures taken from the children's results, and
// the table and statistics lines.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "cli/calibrate.h"

namespace korvel::calibrate_detail {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CalibrateRuns, AreAWholeNumberOrSix) {
  struct Case {
    const char* text;
    std::uint64_t runs;
  };
  const Case cases[] = {
      {nullptr, 6}, {"", 6},   {"abc", 6},  {"-3", 6},  {"+", 6},     {"2.5", 6},
      {" 4", 6},    {"0", 0},  {"+4", 4},   {"12", 12}, {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_from(c.text), c.runs) << (c.text ? c.text : "(unset)");
}

Json cue(Json data) { return Json{{"ok", true}, {"data", std::move(data)}}; }

TEST(CalibrateMeasures, ComeFromTheFirstRenderAndMemoryItems) {
  const Json cpu = {{"cues", Json::array({cue(Json::array({Json{{"kind", "params"}}})),
                                          cue(Json::array({Json{{"kind", "render"}, {"runs", Json::array({Json::array({3.5, 40}), Json::array({2.25, "x"}), Json::array({"y", 12})})}}})),
                                          cue(Json::array({Json{{"kind", "render"}, {"runs", Json::array({Json::array({0.1, 0.1})})}}}))})}};
  EXPECT_EQ(cpu_of(cpu), (std::pair<double, double>{2.25, 12}));
  EXPECT_EQ(cpu_of(Json{{"ok", false}, {"cues", Json::array()}, {"died", "killed"}}), (std::pair<double, double>{kInf, kInf}));

  const Json editor = {{"cues", Json::array({cue(Json::array({Json{{"kind", "memory"}, {"slope", 0.012}, {"grown", 0.48}}}))})}};
  EXPECT_EQ(memory_of(editor), (std::pair<double, double>{0.012, 0.48}));
  const auto missing = memory_of(Json{{"cues", Json::array({cue(Json::array({Json{{"kind", "memory"}, {"slope", "?"}}}))})}});
  EXPECT_TRUE(std::isnan(missing.first));
  EXPECT_TRUE(std::isnan(missing.second));
  EXPECT_TRUE(std::isnan(memory_of(Json::object()).first));
}

TEST(CalibrateLines, RunRowsAndStatistics) {
  EXPECT_EQ(run_row(1, 2.345, 40.4, 0.0123, -0.46, "pass  pass"),
            "    1          2.3            40             0.012              -0.5   pass  pass\n");
  EXPECT_EQ(run_row(12, kInf, kInf, kNaN, kNaN, "FAIL  n/a"),
            "   12          inf           inf               NaN               NaN   FAIL  n/a\n");
  // A child's verdict: its cues', unless it died or answered no.
  const Json warned = {{"ok", true}, {"cues", Json::array({{{"ok", true}, {"verdict", "warning"}}})}};
  const Json not_applicable = {{"ok", true}, {"cues", Json::array({{{"ok", true}, {"verdict", "not applicable"}}})}};
  EXPECT_EQ(child_verdict(warned), "warn");
  EXPECT_EQ(child_verdict(not_applicable), "n/a");
  EXPECT_EQ(child_verdict(Json{{"ok", true}, {"cues", Json::array({{{"ok", true}}})}}), "pass");
  EXPECT_EQ(child_verdict(Json{{"ok", false}, {"cues", Json::array()}, {"died", "signal 11"}}), "FAIL");
  EXPECT_EQ(stats_row("best cpu %", {4, 1, kInf, 3, 2, kNaN}),
            "  best cpu %             min     1.00   median     3.00   max     4.00\n");  // index 4/2 of 1,2,3,4
  EXPECT_EQ(stats_row("memory trend MB", {kNaN, kInf}), "");
}

}  // namespace
}  // namespace korvel::calibrate_detail
