// The journal as written: members, their order and number forms, the identity of the run, and the
// aggregate journal of a folder check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/build_info.h"
#include "inspect/identity.h"
#include "report/aggregate.h"
#include "report/journal.h"
#include "report/journal_samples.h"

namespace korvel::report {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Journal, WrittenWithSortedKeysTwoSpacesAndNoFinalLineFeed) {
  const std::string text = json_indented(samples::passing_journal(), false);
  EXPECT_THAT(text, StartsWith("{\n  \"bundle\": \"build/fixtures/Gain.vst3\",\n  \"bundle_hash\": "));
  EXPECT_NE(text.back(), '\n');
  EXPECT_THAT(text, HasSubstr("\n  \"version\": \"0.2.0\"\n}"));
  EXPECT_THAT(text, HasSubstr("\n  \"seconds\": 12.0,\n"));          // a whole float keeps its fraction
  EXPECT_THAT(text, HasSubstr("\n          \"seconds\": 0.25\n"));  // scenario entries too
  EXPECT_THAT(text, HasSubstr("\n  \"failed\": 0,\n"));              // counts are integers

  std::vector<std::string> keys;
  const Json parsed = Json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("bundle", "bundle_hash", "class", "date", "failed", "features", "injected", "passed",
                                "profile", "reference", "run_id", "schema_version", "seconds", "signature", "suite",
                                "target", "tier", "tool", "version"));
}

TEST(Journal, FixedMembersAndIdentityOfThisBuild) {
  const Json j = samples::passing_journal();
  EXPECT_EQ(j["target"], kTarget);
  EXPECT_EQ(j["target"], "vst3-linux");
  EXPECT_EQ(j["reference"], "Linux, x86-64");
  EXPECT_EQ(j["date"], "2026-03-07");
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["tier"], 1);
  EXPECT_EQ(j["tool"], "korvel-verify");
  EXPECT_EQ(j["injected"], nullptr);
  EXPECT_EQ(j["profile"], nullptr);
  EXPECT_EQ(j["suite"], Json::parse(R"({"custom_features": false, "name": "tier1", "version": "1",
      "hash": "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"})"));
  EXPECT_EQ(j["run_id"], inspect::run_id(j["suite"]["hash"].get<std::string>(), j["bundle_hash"].get<std::string>(),
                                         "vst3-linux", nullptr, ""));
  EXPECT_TRUE(inspect::check_version(j).ok());
}

TEST(Journal, ProfileAndInjectedFaultEnterTheRunId) {
  JournalRun run = samples::passing_run();
  const Json plain = journal(run, samples::sample_time());
  run.injected = "nan";
  run.profile = {{"chord", nullptr}, {"cpu_budget", 25.0}, {"source", "korvel"}, {"why", "a heavy reverb"}};
  run.custom_features = true;
  const Json changed = journal(run, samples::sample_time());
  EXPECT_EQ(changed["injected"], "nan");
  EXPECT_EQ(changed["profile"], run.profile);
  EXPECT_EQ(changed["suite"]["custom_features"], true);
  EXPECT_NE(changed["run_id"], plain["run_id"]);
  EXPECT_EQ(changed["run_id"], inspect::run_id(run.suite_hash, run.bundle_hash, kTarget, run.profile, "nan"));
  EXPECT_THAT(json_indented(changed, false), HasSubstr("\"cpu_budget\": 25.0"));
}

TEST(Journal, UtcDateAtTheTurnOfTheDay) {
  using namespace std::chrono;
  EXPECT_EQ(utc_date(sys_days{year{2025} / December / 31} + hours{23} + minutes{59}), "2025-12-31");
  EXPECT_EQ(utc_date(sys_days{year{2026} / January / 1}), "2026-01-01");
}

TEST(AggregateJournal, OneJournalPerBundleWithoutFilm) {
  Json first = samples::passing_journal();
  first["film"] = "run.mp4";
  const Json second = samples::failing_journal();
  const Json a = aggregate_journal({first, second}, 1, 30.0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : a.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("bundles", "failed_bundles", "kind", "reports", "schema_version", "seconds", "target",
                                "tool", "version"));
  EXPECT_EQ(a["bundles"], 2);
  EXPECT_EQ(a["failed_bundles"], 1);
  EXPECT_EQ(a["kind"], "aggregate");
  EXPECT_EQ(a["target"], "vst3-linux");
  EXPECT_FALSE(a["reports"][0].contains("film"));
  EXPECT_EQ(a["reports"][1], second);
  EXPECT_THAT(json_indented(a, false), HasSubstr("\n  \"seconds\": 30.0,\n"));
}

}  // namespace
}  // namespace korvel::report
