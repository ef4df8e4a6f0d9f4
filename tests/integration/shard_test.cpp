// A folder of the test plug-ins checked in three shards, as three CI runners would, then joined with
// `korvel merge`: the same verdicts, scenarios and JUnit test cases as one check of the whole folder.
// One short feature keeps the time down.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/json.h"
#include "integration/korvel_run.h"
#include "support/junit_reader.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::fixture;
using testing::read_json;
using testing::run_korvel;
using testing::TempFolder;

// Every scenario's verdict, in journal order: bundle, class, feature, scenario, ok.
std::vector<std::string> verdicts(const Json& aggregate) {
  std::vector<std::string> out;
  for (const Json& r : aggregate["reports"])
    for (const Json& f : r["features"])
      for (const Json& s : f["scenarios"])
        out.push_back(r["bundle"].get<std::string>() + " | " + (r["class"].is_null() ? "" : r["class"]["id"].get<std::string>()) +
                      " | " + f["slug"].get<std::string>() + " | " + s["scenario"].get<std::string>() + " | " +
                      (s["ok"].get<bool>() ? "pass" : "FAIL"));
  return out;
}

// Every JUnit test case: suite, case, and whether it failed or erred.
std::multiset<std::string> cases(const Json& junit) {
  std::multiset<std::string> out;
  for (const Json& suite : junit["suites"])
    for (const Json& c : suite["cases"])
      out.insert(suite["name"].get<std::string>() + " | " + c["name"].get<std::string>() + " | " +
                 c["classname"].get<std::string>() + " | " + (c["result"].empty() ? "ok" : c["result"][0]["kind"].get<std::string>()));
  return out;
}

// The merged journal and JUnit file (<merged>.json, .xml) say what the whole folder's (<whole>.json,
// .xml) say: every scenario's verdict in the same order, the same counts, the same test cases.
void expect_same_run(const fs::path& whole, const fs::path& merged) {
  const Json one = read_json(whole.string() + ".json"), joined = read_json(merged.string() + ".json");
  ASSERT_TRUE(one.is_object() && joined.is_object());
  EXPECT_EQ(verdicts(joined), verdicts(one));
  EXPECT_FALSE(verdicts(one).empty());
  for (const char* key : {"bundles", "failed_bundles", "classes", "failed_classes", "kind", "schema_version", "target",
                          "tool", "version"})
    EXPECT_EQ(joined.contains(key) ? joined[key] : Json(), one.contains(key) ? one[key] : Json()) << key;
  const Json junit_one = testing::junit_as_read(whole.string() + ".xml");
  const Json junit_joined = testing::junit_as_read(merged.string() + ".xml");
  ASSERT_TRUE(junit_one.contains("suites")) << junit_one.dump();
  EXPECT_EQ(cases(junit_joined), cases(junit_one));
}

// What a folder checked whole and in shards gave: the shards' report counts and the merge's run.
struct ShardedRun {
  std::vector<std::size_t> counts;
  platform::ToolRun merged;
};

// Checks `folder` whole (to <t>/whole.json, .xml) and in `n` shards with the same arguments, each
// check ending with `status`, and merges the shards (to <t>/merged.json, .xml).
ShardedRun whole_and_shards(const fs::path& t, const fs::path& folder, const std::vector<std::string>& extra, int n,
                            int status, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  auto check = [&](std::vector<std::string> more, const std::string& name) {
    std::vector<std::string> args = {"check", folder.string(), "--json", (t / (name + ".json")).string(), "--junit",
                                     (t / (name + ".xml")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), more.begin(), more.end());
    return run_korvel(args, env);
  };
  const platform::ToolRun whole = check({}, "whole");
  EXPECT_EQ(whole.status, status) << whole.out << whole.err;
  std::vector<std::string> args = {"merge"};
  ShardedRun r;
  for (int k = 1; k <= n; ++k) {
    const std::string name = "shard" + std::to_string(k);
    const platform::ToolRun part = check({"--shard", std::to_string(k) + "/" + std::to_string(n)}, name);
    EXPECT_THAT(part.out, HasSubstr("shard " + std::to_string(k) + " of " + std::to_string(n) + ": ")) << part.out;
    const Json j = read_json(t / (name + ".json"));
    EXPECT_EQ(j["kind"], "aggregate") << part.out << part.err;
    r.counts.push_back(j["reports"].size());
    args.push_back((t / (name + ".json")).string());
  }
  args.insert(args.end(), {"--json", (t / "merged.json").string(), "--junit", (t / "merged.xml").string()});
  r.merged = run_korvel(args);
  EXPECT_EQ(r.merged.status, status) << r.merged.out << r.merged.err;
  return r;
}

TEST(Shards, WithClassAllEveryClassOfEachBundleIsCheckedInItsShard) {
  TempFolder t;
  const fs::path folder = t / "plugins";
  fs::create_directories(folder);
  for (const char* name : {"Gain", "Multi", "Synth"})
    fs::create_directory_symlink(fixture(name), folder / (std::string(name) + ".vst3"));
  // Sorted: Gain, Multi, Synth; the first shard has Gain and Synth, the second Multi's twelve classes.
  const ShardedRun r = whole_and_shards(t.path(), folder, {"--class", "all", "--only", "format-validator"}, 2, 0);
  EXPECT_EQ(r.counts, (std::vector<std::size_t>{2, 12}));
  expect_same_run(t / "whole", t / "merged");
  EXPECT_EQ(read_json(t / "merged.json")["classes"], 14);
}

// A folder of the three formats, LV2's bundle of several plug-ins among them, in two shards: the merge
// is the whole folder's check, every class of each bundle in its shard.
TEST(Shards, AFolderOfThreeFormatsMergesAsOneCheck) {
  TempFolder t;
  const fs::path folder = t / "plugins";
  fs::create_directories(folder);
  fs::create_directory_symlink(fixture("Gain"), folder / "Gain.vst3");
  fs::create_symlink(testing::clap_fixture("Gain"), folder / "Gain.clap");
  for (const char* name : {"Gain", "Multi"}) fs::create_directory_symlink(testing::lv2_fixture(name), folder / (std::string(name) + ".lv2"));
  // Sorted: Gain.clap, Gain.lv2, Gain, Multi.lv2; the second shard has Gain.lv2 and Multi.lv2's twelve classes.
  const ShardedRun r = whole_and_shards(t.path(), folder, {"--class", "all", "--only", "format-validator"}, 2, 0);
  EXPECT_EQ(r.counts, (std::vector<std::size_t>{2, 13}));
  expect_same_run(t / "whole", t / "merged");
  const Json merged = read_json(t / "merged.json");
  EXPECT_EQ(merged["target"], "vst3-linux, clap-linux, lv2-linux");
  EXPECT_EQ(merged["classes"], 15);
}

TEST(Shards, ThreeShardsMergedAreOneCheckOfTheWholeFolder) {
  TempFolder t;
  const fs::path folder = t / "plugins";
  fs::create_directories(folder / "more");
  for (const char* name : {"Gain", "Faulty", "Synth"}) fs::create_directory_symlink(fixture(name), folder / (std::string(name) + ".vst3"));
  fs::create_directory_symlink(fixture("Wide"), folder / "more" / "Wide.vst3");
  fs::create_symlink(testing::clap_fixture("Gain"), folder / "Gain.clap");
  // Sorted: Faulty, Gain.clap, Gain, Synth, more/Wide; Faulty fails. The second shard holds both
  // formats, the others VST3 alone.
  const ShardedRun r =
      whole_and_shards(t.path(), folder, {"--only", "nan-and-denormal"}, 3, 1, {{"FAULTY_MODE", "nan"}});
  EXPECT_EQ(r.counts, (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_THAT(r.merged.out, HasSubstr("1 of 5 bundles failed, in 3 journals.\n"));
  expect_same_run(t / "whole", t / "merged");
  EXPECT_EQ(read_json(t / "merged.json")["target"], "vst3-linux, clap-linux");

  // `korvel report` reads the merged journal like any aggregate.
  const platform::ToolRun report = run_korvel({"report", (t / "merged.json").string(), "--bundle", "Gain", "--out",
                                               (t / "report.html").string()});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_TRUE(fs::exists(t / "report.html"));
}

// The manual's matrix (docs/manual/ci.md), run here in a dry form: each runner's check step and the
// final merge and report steps as written, with korvel from this build on PATH (one short feature is added to each check).
TEST(Shards, TheManualsMatrixRuns) {
  const auto page = read_file(fs::path(KORVEL_SOURCE_DIR) / "docs" / "manual" / "ci.md");
  ASSERT_TRUE(page);
  const std::size_t begin = page->find("```yaml\n# .github/workflows/korvel-shards.yml");
  ASSERT_NE(begin, std::string::npos) << "the manual's CI page has no sharded CI job";
  const std::string job = page->substr(begin, page->find("```\n", begin + 7) - begin);
  EXPECT_THAT(job, HasSubstr("matrix: { shard: [1, 2, 3, 4] }"));
  std::vector<std::string> runs;
  for (std::size_t at = job.find("- run: "); at != std::string::npos; at = job.find("- run: ", at + 1))
    runs.push_back(job.substr(at + 7, job.find('\n', at) - at - 7));
  const auto step = [&](const std::string& starts) {
    for (const auto& r : runs)
      if (r.rfind(starts, 0) == 0) return r;
    ADD_FAILURE() << "no step starting " << starts << " in\n" << job;
    return std::string("false");
  };

  TempFolder t;
  fs::create_directories(t / "plugins");
  for (const char* name : {"Gain", "Faulty", "Synth"})
    fs::create_directory_symlink(fixture(name), t / "plugins" / (std::string(name) + ".vst3"));
  platform::ToolOptions options;
  options.cwd = t.path();
  options.env = {{"PATH", fs::path(KORVEL_BINARY).parent_path().string() + ":" + (getenv("PATH") ? getenv("PATH") : "")}};
  options.timeout_seconds = 300;
  const auto shell = [&](std::string line) { return platform::run_tool({"bash", "-eo", "pipefail", "-c", line}, options); };
  std::string check = step("xvfb-run -a korvel check plugins --shard ${{ matrix.shard }}/4 ");
  check = check.substr(std::string("xvfb-run -a ").size()) + " --only scan-and-load";
  for (int k = 1; k <= 4; ++k) {
    std::string line = check;
    for (std::size_t at; (at = line.find("${{ matrix.shard }}")) != std::string::npos;)
      line.replace(at, std::string("${{ matrix.shard }}").size(), std::to_string(k));
    const platform::ToolRun r = shell(line);
    EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
  }
  const platform::ToolRun merged = shell(step("korvel merge "));
  EXPECT_EQ(merged.status, 0) << merged.out << merged.err;
  EXPECT_THAT(merged.out, HasSubstr("all 3 bundles passed, in 4 journals.\n"));
  const platform::ToolRun report = shell(step("korvel report ").replace(step("korvel report ").find("MyPlugin"), 8, "Gain"));
  EXPECT_EQ(report.status, 0) << report.out << report.err;
  for (const char* file : {"journal.json", "report.xml", "report.html"}) EXPECT_TRUE(fs::exists(t / file)) << file;
}

}  // namespace
}  // namespace korvel
