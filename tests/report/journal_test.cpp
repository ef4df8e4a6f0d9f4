// The journal as written: members, their order and number forms, the identity of the run, and the
// aggregate journal of a folder check.
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/build_info.h"
#include "common/identity.h"
#include "report/aggregate.h"
#include "report/journal.h"
#include "report/journal_samples.h"

#include "common/files.h"
#include "support/scoped.h"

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
  EXPECT_EQ(j["run_id"], identity::run_id(j["suite"]["hash"].get<std::string>(), j["bundle_hash"].get<std::string>(),
                                         "vst3-linux", nullptr, ""));
  EXPECT_TRUE(identity::check_version(j).ok());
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
  EXPECT_EQ(changed["run_id"], identity::run_id(run.suite_hash, run.bundle_hash, "vst3-linux", run.profile, "nan"));
  EXPECT_THAT(json_indented(changed, false), HasSubstr("\"cpu_budget\": 25.0"));
}

// Journals written by korvel before a class other than the bundle's first had a run id of its own:
// a folder of Gain, Multi (twelve classes, all checked, all under Multi's one id) and Synth, and one
// class of Multi with a declared profile and NaN injected. The cues' telemetry is left out.
Json stored(const char* name) {
  auto text = read_file(std::string(KORVEL_TEST_DATA) + "/journals/" + name);
  return text ? Json::parse(*text) : Json();
}

JournalRun run_of(const Json& j) {
  JournalRun run;
  run.bundle = j["bundle"];
  run.target = j["target"];
  run.bundle_hash = j["bundle_hash"];
  run.class_info = j["class"];
  run.count.passed = j["passed"];
  run.count.failed = j["failed"];
  run.features = j["features"];
  if (j["injected"].is_string()) run.injected = j["injected"];
  run.profile = j["profile"];
  run.seconds = j["seconds"];
  run.signature = j["signature"];
  run.custom_features = j["suite"]["custom_features"];
  run.suite_hash = j["suite"]["hash"];
  return run;
}

TEST(RunIdOfAClass, TheFirstClassAndAOneClassBundleKeepTheStoredRunId) {
  const Json aggregate = stored("run-ids-aggregate.json");
  Json single = stored("run-ids-declared-nan.json");
  ASSERT_EQ(aggregate["reports"].size(), 14u);
  ASSERT_TRUE(single["profile"].is_object());
  std::vector<Json> firsts = {aggregate["reports"][0], aggregate["reports"][1], aggregate["reports"][13], single};
  for (const Json& j : firsts) {
    SCOPED_TRACE(j["bundle"].get<std::string>());
    const Json made = journal(run_of(j), samples::sample_time());
    EXPECT_EQ(made["run_id"], j["run_id"]);  // byte for byte
    EXPECT_EQ(run_id_of(j), j["run_id"]);
    EXPECT_EQ(json_indented(made["run_id"], false), json_indented(j["run_id"], false));
  }
  EXPECT_EQ(firsts[1]["class"]["name"], "Multi 01");
  EXPECT_EQ(firsts[0]["class"]["name"], "Gain");
}

TEST(RunIdOfAClass, EveryLaterClassOfABundleHasARunIdOfItsOwn) {
  const Json aggregate = stored("run-ids-aggregate.json");
  std::set<std::string> ids;
  for (std::size_t i = 1; i <= 12; ++i) {
    const Json& j = aggregate["reports"][i];
    ASSERT_EQ(j["bundle"], "run/Multi.vst3");
    EXPECT_EQ(j["run_id"], aggregate["reports"][1]["run_id"]);  // as it was: twelve classes, one id
    JournalRun run = run_of(j);
    if (i > 1) run.later_class = j["class"]["id"];
    const std::string id = journal(run, samples::sample_time())["run_id"];
    EXPECT_EQ(id == j["run_id"], i == 1) << i;
    EXPECT_EQ(id, i == 1 ? run_id_of(j) : run_id_of(j, j["class"]["id"].get<std::string>()));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 12u);

  // A run of the format validator alone names no class; the folder check names it afterwards, and
  // for a later class gives the journal that class's run id.
  for (const bool first : {true, false}) {
    Json j = aggregate["reports"][5];
    const Json listed = j["class"];
    j["class"] = nullptr;
    name_class(j, listed, first);
    EXPECT_EQ(j["class"], listed);
    EXPECT_EQ(j["run_id"] == aggregate["reports"][5]["run_id"], first);
    if (!first) {
      EXPECT_EQ(j["run_id"], run_id_of(j, listed["id"].get<std::string>()));
    }
  }
  // A journal that names its class already is left as it is.
  Json named = aggregate["reports"][5];
  name_class(named, Json{{"id", "OTHER"}}, false);
  EXPECT_EQ(named, aggregate["reports"][5]);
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
  const Json a = aggregate_journal({first, second}, 1, 30.0, "none");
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

// The aggregate a folder check keeps, a compact report at a time: made whole it is the aggregate
// journal of the same journals (film left out, targets named), with the members set after it; its
// file is that journal's indented text to the byte, for reports of every form and for none.
TEST(AggregateJournal, KeptAReportAtATimeItIsTheSameJournalAndFile) {
  Json first = samples::passing_journal();
  first["film"] = "run.mp4";
  Json odd = samples::failing_journal();
  odd["target"] = "clap-linux";
  odd["features"][0]["name"] = "text \xff that is not UTF-8";
  const std::vector<std::vector<Json>> cases = {{first, odd, samples::passing_journal()}, {}};
  testing::TempFolder dir;
  for (const std::vector<Json>& journals : cases) {
    KeptAggregate kept;
    for (const Json& j : journals) kept.add(j);
    EXPECT_EQ(kept.size(), journals.size());
    kept.finish(1, 30.0, "vst3-linux, clap-linux")["classes"] = 7;
    Json want = aggregate_journal(journals, 1, 30.0, "vst3-linux, clap-linux");
    want["classes"] = 7;
    const Json whole = kept.whole();
    // A text that is not UTF-8 reads back as written, with the replacement character.
    EXPECT_EQ(json_indented(whole, false), json_indented(want, false)) << journals.size();
    ASSERT_TRUE(kept.write(dir / "all.json"));
    EXPECT_EQ(*read_file(dir / "all.json"), json_indented(want, false)) << journals.size();
  }
}

}  // namespace
}  // namespace korvel::report
