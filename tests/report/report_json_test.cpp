// reportgen::build: the report JSON derived from a journal, and the journals it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/identity.h"
#include "report/journal_samples.h"
#include "report/reportgen.h"

namespace korvel::reportgen {
namespace {

using ::testing::ElementsAre;

const HintMap kHints = {{"scan-and-load", {"Check the factory.", "tests/scan-and-load"}}};

Json built(const Json& journal) {
  auto r = build(journal, kHints);
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? *r : Json();
}

TEST(ReportJson, PassingRun) {
  const Json j = samples::passing_journal();
  const Json r = built(j);
  EXPECT_EQ(r["report_version"], 1);
  EXPECT_EQ(r["kind"], "korvel-report");
  EXPECT_EQ(r["origin"], "local");
  EXPECT_EQ(r["run_id"], j["run_id"]);
  EXPECT_EQ(r["permalink"], "/r/" + j["run_id"].get<std::string>().substr(2));
  EXPECT_EQ(r["product"], Json::parse(R"({"name": "Gain", "vendor": "Korvel", "version": "1.0.0",
      "class_id": "00112233445566778899AABBCCDDEEFF", "bundle": "Gain"})"));
  for (const char* key : {"date", "seconds", "reference", "bundle_hash", "suite", "signature"}) EXPECT_EQ(r[key], j[key]);
  EXPECT_EQ(r["tool_version"], "0.2.0");
  EXPECT_EQ(r["target"], "vst3-linux");
  EXPECT_EQ(r["signer"]["identity"], nullptr);
  EXPECT_EQ(r["verdict"], Json::parse(R"({"passed": true, "scenarios_passed": 8, "scenarios_failed": 0,
      "tests_passed": 6, "tests_failed": 0, "tests_total": 6, "warnings": 0, "not_applicable": 0, "strict": false})"));
  EXPECT_EQ(r["targets"], Json::parse(R"([{"target": "vst3-linux", "format": "VST3", "os": "Linux", "status": "passed"}])"));
  EXPECT_EQ(r["not_run"][1]["why"], "Not run. This build of korvel checks vst3-linux, clap-linux, lv2-linux only.");
  EXPECT_EQ(r["badge"], Json::parse(R"({"state": "available", "text": "tier 1 · VST3 Linux · 01234567",
      "wording": "Korvel Verified"})"));
  EXPECT_EQ(r["profile"], nullptr);
  EXPECT_EQ(r["profile_raises"], Json::array());
  EXPECT_EQ(r["tests"].size(), 6u);
  EXPECT_EQ(r["tests"][0]["measured"], "-6.0 dB");
  EXPECT_EQ(r["tests"][0]["hint"], nullptr);  // advice only for a failed test
}

TEST(ReportJson, MeasurementsFromTheTelemetry) {
  const Json m = built(samples::passing_journal())["measurements"];
  EXPECT_EQ(m, Json::parse(R"({
      "parameters_listed": 3, "parameters_automatable": 2,
      "rate_buffer_pairs": 2,
      "cpu_steady_percent": 2.5, "cpu_p99_block_percent": 4.5, "cpu_budget_percent": 10,
      "load": "loaded in 0.03 s",
      "memory_slope_mb_per_cycle": 0.125, "memory_trend_mb": 0.5,
      "format_validator": {"engine": "builtin", "errors": 0, "warnings": 1}})"));

  Json bare = samples::passing_journal();
  bare["features"] = Json::array({bare["features"][0]});
  bare["features"][0]["scenarios"][0]["cues"][1]["text"] = "it loads";
  bare["profile"] = {{"source", "declared"}, {"file", "p.json"}, {"cpu_budget", 30.0}, {"chord", nullptr}, {"why", "x"}};
  const Json none = built(bare)["measurements"];
  for (const char* key : {"parameters_listed", "parameters_automatable", "rate_buffer_pairs", "cpu_steady_percent",
                          "cpu_p99_block_percent", "load", "memory_slope_mb_per_cycle", "memory_trend_mb",
                          "format_validator"})
    EXPECT_EQ(none[key], nullptr) << key;
  EXPECT_EQ(none["cpu_budget_percent"], 30.0);
}

TEST(ReportJson, FailedScenarioGivesFailuresAndAdvice) {
  const Json r = built(samples::failing_journal());
  EXPECT_EQ(r["verdict"]["passed"], false);
  EXPECT_EQ(r["verdict"]["tests_failed"], 1);
  EXPECT_EQ(r["badge"]["state"], "none");
  EXPECT_EQ(r["badge"]["text"], nullptr);
  EXPECT_EQ(r["targets"][0]["status"], "failed");
  const Json& scan = r["tests"][0];
  EXPECT_EQ(scan["ok"], false);
  EXPECT_EQ(scan["scenarios"], Json::parse(R"({"passed": 1, "failed": 1, "warnings": 0, "not_applicable": 0, "total": 2})"));
  EXPECT_EQ(scan["failures"], Json::parse(R"([{"scenario": "Audio goes through it",
      "step": "And the output is louder than -80 dB", "why": "the output peaked at -120.0 dB"}])"));
  EXPECT_EQ(scan["hint"], "Check the factory.");
  EXPECT_EQ(scan["docs"], "tests/scan-and-load");
  // Checks: Then/And/But texts in first-seen order, across the feature's scenarios.
  std::vector<std::string> steps, states;
  for (const Json& c : scan["checks"]) {
    steps.push_back(c["step"]);
    states.push_back(c["state"]);
  }
  EXPECT_THAT(steps, ElementsAre("it loaded in under 5 seconds", "no block was refused",
                                 "the output is louder than -80 dB"));
  EXPECT_THAT(states, ElementsAre("met", "met", "not met"));
  EXPECT_EQ(scan["checks"][2]["measured"], "the output peaked at -120.0 dB");
  EXPECT_EQ(scan["checks"][2]["ok"], false);
  EXPECT_EQ(scan["measured"], "0 refused");  // the last met check
}

TEST(ReportJson, CheckStatesAcrossScenarios) {
  // The same check met in one scenario and not met in another is "not met" with the failed evidence;
  // a check that never ran is "not run" with the last cue's evidence.
  Json j = samples::passing_journal();
  j["failed"] = 1;
  j["features"] = Json::array({samples::feature(
      "F", "f",
      {samples::scenario("a", true, {samples::cue("Then", "x is low", true, "low 1")}),
       samples::scenario("b", false, {samples::cue("Then", "x is low", false, "high"),
                                      samples::cue("But", "y holds", nullptr, "not run")}),
       samples::scenario("c", true, {samples::cue("Then", "x is low", true, "low 2")})})});
  const Json checks = built(j)["tests"][0]["checks"];
  EXPECT_EQ(checks, Json::parse(R"([
      {"step": "x is low", "state": "not met", "ok": false, "measured": "high"},
      {"step": "y holds", "state": "not run", "ok": false, "measured": "not run"}])"));
}

TEST(ReportJson, DiedScenarioAndUnknownFeature) {
  Json j = samples::passing_journal();
  j["failed"] = 1;
  Json dead = samples::scenario("hangs", false, {});
  dead["died"] = "the scenario did not finish in 240 seconds and was stopped";
  j["features"] = Json::array({samples::feature("Custom", "my-own", {dead})});
  const Json t = built(j)["tests"][0];
  EXPECT_EQ(t["failures"], Json::parse(R"([{"scenario": "hangs", "step": "",
      "why": "the scenario did not finish in 240 seconds and was stopped"}])"));
  EXPECT_EQ(t["hint"], nullptr);
  EXPECT_EQ(t["docs"], nullptr);
  EXPECT_EQ(t["measured"], "");
  EXPECT_EQ(t["checks"], Json::array());
}

TEST(ReportJson, VerdictNeedsZeroFailedAFeatureAndEveryFeatureOk) {
  Json no_features = samples::passing_journal();
  no_features["features"] = Json::array();
  EXPECT_EQ(built(no_features)["verdict"]["passed"], false);
  Json failed_text = samples::passing_journal();
  failed_text["failed"] = "0";
  EXPECT_EQ(built(failed_text)["verdict"]["passed"], false);
  Json not_ok = samples::passing_journal();
  not_ok["features"][2]["ok"] = false;
  EXPECT_EQ(built(not_ok)["verdict"]["passed"], false);
}

TEST(ReportJson, ProfileRaisesBudgetFirst) {
  Json j = samples::passing_journal();
  j["profile"] = {{"source", "korvel"}, {"cpu_budget", 25.0}, {"chord", "36,48"}, {"why", "a heavy synth"}};
  const Json raises = built(j)["profile_raises"];
  EXPECT_EQ(raises, Json::parse(R"([
      {"what": "CPU budget raised to 25 %", "setting": "cpu_budget", "default": 10, "value": 25.0,
       "why": "a heavy synth", "declared_by_developer": false, "korvel_reviewed": true},
      {"what": "played with notes 36,48", "setting": "chord", "default": "48,60,64,67", "value": "36,48",
       "why": "a heavy synth", "declared_by_developer": false, "korvel_reviewed": true}])"));
  j["profile"] = {{"source", "declared"}, {"file", "p.json"}, {"cpu_budget", nullptr}, {"chord", "60"}, {"why", "w"}};
  const Json declared = built(j)["profile_raises"];
  ASSERT_EQ(declared.size(), 1u);
  EXPECT_EQ(declared[0]["setting"], "chord");
  EXPECT_EQ(declared[0]["declared_by_developer"], true);
}

TEST(ReportJson, ProductAndRunIdWithoutClassOrRunId) {
  Json j = samples::passing_journal();
  j["class"] = nullptr;
  j["bundle"] = "/plugins/My Synth.vst3/";
  const std::string expected = j["run_id"];
  j.erase("run_id");
  const Json r = built(j);
  EXPECT_EQ(r["product"], Json::parse(R"({"name": "My Synth", "bundle": "My Synth", "vendor": null,
      "version": null, "class_id": null})"));
  EXPECT_EQ(r["run_id"], expected);  // recomputed from the journal's own members
}

TEST(ReportJson, TargetSpelling) {
  const struct {
    const char* target;
    const char* format;
    const char* os;
  } cases[] = {{"vst3-macos", "VST3", "macOS"}, {"clap-windows", "CLAP", "Windows"}, {"au-macos", "AU", "macOS"},
               {"lv2-haiku-x", "LV2", "haiku-x"}, {"aax-haiku-x", "aax", "haiku-x"},
               {"plain", "plain", ""}};
  for (const auto& c : cases) {
    Json j = samples::passing_journal();
    j["target"] = c.target;
    const Json r = built(j);
    EXPECT_EQ(r["targets"][0]["format"], c.format) << c.target;
    EXPECT_EQ(r["targets"][0]["os"], c.os) << c.target;
  }
}

TEST(ReportJson, RefusedJournals) {
  const auto without = [](const char* key) {
    Json j = samples::passing_journal();
    j.erase(key);
    return j;
  };
  Json nulled = samples::passing_journal();
  nulled["target"] = nullptr;
  Json version2 = samples::passing_journal();
  version2["schema_version"] = 2;
  Json aggregate = samples::passing_journal();
  aggregate["kind"] = "aggregate";
  Json features_object = samples::passing_journal();
  features_object["features"] = Json::object();
  const struct {
    Json journal;
    const char* message;
  } cases[] = {
      {Json::array(), "this is not a korvel journal (no schema_version)"},
      {without("schema_version"), "this is not a korvel journal (no schema_version)"},
      {version2, "the journal is schema_version 2; this korvel reads 1. Update korvel"},
      {aggregate, "this is the journal of a folder run; pass one bundle's report (--bundle <name> picks it)"},
      {without("suite"), "the journal has no \"suite\""},
      {without("features"), "the journal has no \"features\""},
      {without("bundle_hash"), "the journal has no \"bundle_hash\""},
      {without("target"), "the journal has no \"target\""},
      {nulled, "the journal has no \"target\""},
      {features_object, "the journal's features is not a list"},
  };
  for (const auto& c : cases) {
    const auto r = build(c.journal, kHints);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.message(), c.message);
  }
}

}  // namespace
}  // namespace korvel::reportgen
