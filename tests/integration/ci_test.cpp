// korvel in CI, end to end: the JUnit file read back by a JUnit consumer not written here, GitHub's
// annotations and step summary, every class of a bundle, and the README's CI job run in a dry form.
// Each check runs one short feature to keep the suite's time down.
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "integration/korvel_run.h"
#include "report/journal.h"
#include "support/junit_reader.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::fixture;
using testing::read_json;
using testing::run_korvel;
using testing::TempFolder;

// What one run left behind, held by value. The report and summary files sit in a folder that
// belongs to ci_check, so a test works from the parsed contents here and never from their paths.
struct CiRun {
  platform::ToolRun run;
  // Stays JSON null when the run wrote no report. The tests ask for "suites" first, so a missing
  // file fails there with a dump instead of at a later index.
  Json junit;         // as junitparser read it
  std::string summary;  // the step summary file, when GitHub's variables were set
};

// Runs "check" with the caller's arguments, followed by a --junit path of its own, then collects
// the console output, the report and the summary into one value. The environment is taken by value
// because GitHub's two variables are appended to the caller's pairs. With github false the run is
// told it is outside Actions.
CiRun ci_check(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env = {},
               bool github = true) {
  // Must live until both files have been read, which is why the reads happen here and not in the
  // callers.
  TempFolder dir;
  const fs::path report = dir / "report.xml";
  const fs::path summary = dir / "summary.md";
  std::vector<std::string> all = {"check"};
  all.insert(all.end(), args.begin(), args.end());
  all.insert(all.end(), {"--junit", report.string()});
  // Outside GitHub Actions, even when a summary file is named (and whatever the test itself runs in).
  env.emplace_back("GITHUB_ACTIONS", github ? "true" : "false");
  // Set in both modes. An empty summary in a run with github false therefore shows that
  // GITHUB_ACTIONS decided it, not the lack of a place to write.
  env.emplace_back("GITHUB_STEP_SUMMARY", summary.string());
  CiRun r{run_korvel(all, env), nullptr, ""};
  if (fs::exists(report)) r.junit = testing::junit_as_read(report);
  // A summary that was never written leaves the string empty, which is what the test outside
  // Actions compares against.
  if (auto text = read_file(summary)) r.summary = *text;
  return r;
}

// Picks out GitHub's workflow commands, which count only at the start of a line. A "::" in the
// middle of a line, as in a C++ name, is not taken for one.
std::vector<std::string> annotations(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : split(out, '\n'))
    if (starts_with(line, "::")) lines.push_back(line);
  return lines;
}

TEST(CiEndToEnd, APassingCheckWritesAJUnitFileAndASummaryAndNoAnnotation) {
  const CiRun r = ci_check({fixture("Gain").string(), "--only", "scan-and-load"});
  EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  // Fatal on purpose: r is const, and indexing a const JSON object by a key it lacks is not
  // defined.
  ASSERT_TRUE(r.junit.contains("suites")) << r.junit.dump();
  ASSERT_EQ(r.junit["suites"].size(), 1u);
  const Json& suite = r.junit["suites"][0];
  EXPECT_EQ(suite["name"], "Scan and load");
  EXPECT_EQ(suite["tests"], 2);
  EXPECT_EQ(suite["failures"], 0);
  EXPECT_EQ(suite["errors"], 0);
  for (const Json& c : suite["cases"]) {
    // A passed case carries an empty result list; a failure or an error would be an entry in it.
    EXPECT_TRUE(c["result"].empty());
    // Seconds to the hundredth: a scenario child that starts forked ends in a few milliseconds.
    ASSERT_TRUE(c["time"].is_number()) << c.dump();
    EXPECT_GE(c["time"].get<double>(), 0.0);
  }
  // The leading newline pins the text to the start of a line, and the single string also fixes
  // that the junit line directly follows the signature line. It stops before the path, which
  // differs on each run.
  EXPECT_THAT(r.run.out, HasSubstr("\nsignature: unsigned\njunit: "));
  EXPECT_TRUE(annotations(r.run.out).empty()) << r.run.out;
  EXPECT_THAT(r.summary, HasSubstr("## korvel check: passed\n\nlocal pass. 2 scenarios in "));
  // Ends just before the duration, the one cell of the row that varies.
  EXPECT_THAT(r.summary, HasSubstr("\n| Scan and load | pass | 2/2 | "));
}

TEST(CiEndToEnd, AFailedStepBecomesAFailureAndAnAnnotation) {
  const CiRun r = ci_check({fixture("Faulty").string(), "--only", "nan-and-denormal"}, {{"FAULTY_MODE", "nan"}});
  EXPECT_EQ(r.run.status, 1) << r.run.out;
  ASSERT_TRUE(r.junit.contains("suites")) << r.junit.dump();
  const Json& suite = r.junit["suites"][0];
  // At least one, because the exact number does not matter here. The loop below counts the
  // entries, and that count is what the annotations are held to.
  EXPECT_GE(suite["failures"].get<int>(), 1);
  EXPECT_EQ(suite["errors"], 0);
  std::size_t failures = 0;
  for (const Json& c : suite["cases"]) {
    for (const Json& result : c["result"]) {
      ++failures;
      EXPECT_EQ(result["kind"], "failure");
      EXPECT_THAT(result["message"].get<std::string>(), HasSubstr("are not finite numbers"));
      EXPECT_THAT(result["text"].get<std::string>(), HasSubstr("\nFAILED   Then "));
    }
  }
  const std::vector<std::string> lines = annotations(r.run.out);
  // One annotation for each failure entry: three entries in the report would need exactly three
  // "::error" lines.
  EXPECT_EQ(lines.size(), failures) << r.run.out;
  for (const std::string& line : lines) {
    // The colon after the feature's name appears as %3A because GitHub ends a command's properties
    // at a colon, so one inside a title has to be escaped.
    EXPECT_THAT(line, ::testing::StartsWith("::error title=NaN and denormal%3A "));
    EXPECT_THAT(line, HasSubstr("are not finite numbers"));
  }
  EXPECT_THAT(r.summary, HasSubstr("## korvel check: failed\n"));
  EXPECT_THAT(r.summary, HasSubstr("\n### Failed steps\n"));
}

// A crash is told apart from a failed step: it is counted under errors, with failures left at 0,
// although the exit status is 1 for both.
TEST(CiEndToEnd, ADeadScenarioBecomesAnError) {
  const CiRun r = ci_check({fixture("Faulty").string(), "--only", "scan-and-load"}, {{"FAULTY_MODE", "crash-create"}});
  EXPECT_EQ(r.run.status, 1);
  ASSERT_TRUE(r.junit.contains("suites")) << r.junit.dump();
  const Json& suite = r.junit["suites"][0];
  // Both scenarios of the feature are reported, so the first one's crash does not keep the second
  // from being run and recorded.
  EXPECT_EQ(suite["errors"], 2);
  EXPECT_EQ(suite["failures"], 0);
  for (const Json& c : suite["cases"]) {
    // Fatal, since the next two lines index the first entry.
    ASSERT_EQ(c["result"].size(), 1u);
    EXPECT_EQ(c["result"][0]["kind"], "error");
    EXPECT_EQ(c["result"][0]["message"], "the plug-in brought the test process down (signal 11)");
  }
  EXPECT_EQ(annotations(r.run.out).size(), 2u);
}

TEST(CiEndToEnd, AFolderGivesOneSuitePerBundleAndFeature) {
  TempFolder dir;
  // Gain is linked first, yet the output is expected to begin with Faulty, so the order of the
  // checks must not follow the order of creation.
  fs::create_directory_symlink(fixture("Gain"), dir / "Gain.vst3");
  fs::create_directory_symlink(fixture("Faulty"), dir / "Faulty.vst3");
  const fs::path journal = dir / "journal.json";
  const CiRun r = ci_check({dir.path().string(), "--only", "nan-and-denormal", "--json", journal.string()},
                           {{"FAULTY_MODE", "nan"}});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_THAT(r.run.out, ::testing::StartsWith("korvel check Faulty.vst3\n"));
  // The blank line separates one bundle's output from the next. Gain's heading after it also shows
  // that a failed bundle does not stop the rest of the folder.
  EXPECT_THAT(r.run.out, HasSubstr("\nsignature: unsigned\n\nkorvel check Gain.vst3\n"));
  EXPECT_THAT(r.run.out, HasSubstr("\n\n1 of 2 bundles failed, in "));
  EXPECT_THAT(r.run.out, Not(HasSubstr("class 1 of")));
  // The aggregate journal of a folder is as it was: no class counts.
  const Json aggregate = read_json(journal);
  ASSERT_TRUE(aggregate.is_object());
  EXPECT_EQ(aggregate["bundles"], 2);
  EXPECT_EQ(aggregate["failed_bundles"], 1);
  EXPECT_FALSE(aggregate.contains("classes"));
  EXPECT_EQ(aggregate["reports"].size(), 2u);
  ASSERT_TRUE(r.junit.contains("suites")) << r.junit.dump();
  ASSERT_EQ(r.junit["suites"].size(), 2u);
  // With several bundles in one report, a suite's name leads with bundle and class. A
  // single-bundle run, as in the first test, uses the feature's name alone.
  EXPECT_EQ(r.junit["suites"][0]["name"], "Faulty.vst3 · Faulty: NaN and denormal");
  EXPECT_GE(r.junit["suites"][0]["failures"].get<int>(), 1);
  EXPECT_EQ(r.junit["suites"][1]["name"], "Gain.vst3 · Gain: NaN and denormal");
  EXPECT_EQ(r.junit["suites"][1]["failures"], 0);
  // Gain passes, so whatever annotations there are have to name Faulty. The colon after the class
  // is escaped as well as the one after the feature.
  for (const std::string& line : annotations(r.run.out))
    EXPECT_THAT(line, ::testing::StartsWith("::error title=Faulty.vst3 · Faulty%3A NaN and denormal%3A "));
}

TEST(CiEndToEnd, EveryClassOfABundleIsCheckedInTurn) {
  TempFolder dir;
  const fs::path journal = dir / "journal.json";
  const CiRun r = ci_check({fixture("Multi").string(), "--class", "all", "--only", "format-validator", "--json",
                            journal.string()},
                           {}, false);
  EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  std::size_t reports = 0;
  // Counts the headings. Each search resumes one character past the last match, so a hit at 50 is
  // followed by a search from 51; without the increment the same heading would be found for ever.
  for (std::size_t at = 0; (at = r.run.out.find("korvel check Multi.vst3\n", at)) != std::string::npos; ++at) ++reports;
  EXPECT_EQ(reports, 12u);
  EXPECT_THAT(r.run.out, ::testing::StartsWith("class 1 of 12: 4B52564C4D554C5450524F4300000001 (Multi 01)\n"
                                               "korvel check Multi.vst3\n"));
  EXPECT_THAT(r.run.out, HasSubstr("\n\nclass 12 of 12: 4B52564C4D554C5450524F430000000C (Multi 12)\n"));
  EXPECT_THAT(r.run.out, HasSubstr("\nall 12 classes passed, in "));
  EXPECT_THAT(r.run.out, Not(HasSubstr("::error")));

  const Json aggregate = read_json(journal);
  ASSERT_TRUE(aggregate.is_object());
  EXPECT_EQ(aggregate["kind"], "aggregate");
  EXPECT_EQ(aggregate["bundles"], 1);
  EXPECT_EQ(aggregate["classes"], 12);
  EXPECT_EQ(aggregate["failed_classes"], 0);
  // Fatal, because both loops below index twelve reports.
  ASSERT_EQ(aggregate["reports"].size(), 12u);
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(aggregate["reports"][n - 1]["class"]["name"], fmt::format("Multi {:02}", n));
    // The id is a fixed prefix and the class number as eight uppercase hex digits: 12 gives
    // 0000000C, the ending of the id expected on the console above. The name uses two decimal
    // digits, so 1 gives "Multi 01".
    EXPECT_EQ(aggregate["reports"][n - 1]["class"]["id"], fmt::format("4B52564C4D554C5450524F43{:08X}", n));
  }
  ASSERT_TRUE(r.junit.contains("suites")) << r.junit.dump();
  ASSERT_EQ(r.junit["suites"].size(), 12u);
  EXPECT_EQ(r.junit["suites"][11]["name"], "Multi.vst3 · Multi 12: Format validator");

  // No scenario loaded the plug-in, yet each class has its run id, in the journal, the JUnit properties
  // and on the console; the first class keeps the bundle's.
  std::set<std::string> ids;
  for (int n = 0; n < 12; ++n) {
    const Json& j = aggregate["reports"][n];
    ids.insert(j["run_id"].get<std::string>());
    EXPECT_EQ(r.junit["suites"][n]["properties"]["run_id"], j["run_id"]);
    // Compares two truths: the stored id equals the one worked out from the report for the first
    // class, and must differ from it for the other eleven.
    EXPECT_EQ(j["run_id"] == report::run_id_of(j), n == 0) << n;
    EXPECT_THAT(r.run.out, HasSubstr("\nrun id: " + j["run_id"].get<std::string>() + "\n"));
  }
  // A set drops duplicates, so twelve entries mean that no two classes share a run id.
  EXPECT_EQ(ids.size(), 12u);
}

// When loading the bundle crashes there is no list of classes to go through. One check without a
// class is expected instead, and its output carries the reason.
TEST(CiEndToEnd, EveryClassOfABundleThatCannotBeListedIsCheckedOnceToSayWhy) {
  const CiRun r = ci_check({fixture("Faulty").string(), "--class", "all", "--only", "scan-and-load"},
                           {{"FAULTY_MODE", "crash-load"}}, false);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_THAT(r.run.out, ::testing::StartsWith("korvel check Faulty.vst3\n"));
  EXPECT_THAT(r.run.out, HasSubstr("-> the plug-in brought the test process down (signal 11)\n"));
  EXPECT_THAT(r.run.out, HasSubstr("\n\n1 of 1 classes failed, in "));
  ASSERT_TRUE(r.junit.contains("suites")) << r.junit.dump();
  // No class stands between the bundle and the feature, unlike "Faulty.vst3 · Faulty: ..." in the
  // folder test, since none could be named.
  EXPECT_EQ(r.junit["suites"][0]["name"], "Faulty.vst3: Scan and load");
  EXPECT_EQ(r.junit["suites"][0]["errors"], 2);
  // Not in GitHub Actions: no annotation, no summary.
  EXPECT_TRUE(annotations(r.run.out).empty()) << r.run.out;
  EXPECT_EQ(r.summary, "");
}

// Each case pairs a command line with the exact error text. Status 2 marks unusable input, apart
// from the 1 of a check that failed, and the empty standard output shows that no check had begun.
TEST(CiEndToEnd, BadInputEndsBeforeAnythingRuns) {
  TempFolder dir;
  fs::create_directory(dir / "a-folder");
  const std::string gain = fixture("Gain").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"check", gain, "--junit", (dir / "missing" / "report.xml").string()},
       fmt::format("korvel: {}: No such file or directory\n", (dir / "missing" / "report.xml").string())},
      {{"check", gain, "--junit", (dir / "a-folder").string()},
       fmt::format("korvel: {}: Is a directory\n", (dir / "a-folder").string())},
      {{"check", gain, "--class", "all", "--plate", dir.path().string()},
       "korvel: --video and --plate go with one class, not --class all\n"},
      {{"selftest", gain, "--class", "all"}, "korvel: --class all goes with check, not selftest\n"},
  };
  for (const auto& [args, err] : cases) {
    const platform::ToolRun run = run_korvel(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out, "");
  }
  // The refused report path was this folder, and nothing may have been left inside it.
  EXPECT_TRUE(fs::is_empty(dir / "a-folder"));
}

// The README's CI job, run here in a dry form: the korvel step as written (the bundle is Gain and
// one short feature is added), under GitHub's variables; the other steps are looked at, not run.
TEST(CiEndToEnd, TheReadmeCiJobRuns) {
  const auto readme = read_file(fs::path(KORVEL_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(readme);
  const std::size_t begin = readme->find("```yaml\n# .github/workflows/korvel.yml");
  ASSERT_NE(begin, std::string::npos) << "the README has no CI job";
  // The closing fence is looked for past the seven characters of "```yaml". Without one the length
  // runs far beyond the text, and substr stops at the end of the README.
  const std::string job = readme->substr(begin, readme->find("```\n", begin + 7) - begin);

  std::vector<std::string> runs;
  // Captures the command of a one-line step, with or without the list dash: "- run:
  // korvel/scripts/deps" yields "korvel/scripts/deps".
  static const std::regex run_line(R"(^\s*-?\s*run: (.*)$)");
  for (const std::string& line : split(job, '\n')) {
    std::smatch m;
    if (std::regex_match(line, m, run_line)) runs.push_back(m[1]);
  }
  // Fatal because the steps are used by position below. Adding, removing or reordering a run line
  // in the README's job means changing this test too.
  ASSERT_EQ(runs.size(), 4u) << job;
  EXPECT_EQ(runs[0], "korvel/scripts/deps");
  EXPECT_TRUE(fs::exists(fs::path(KORVEL_SOURCE_DIR) / "scripts" / "deps"));
  EXPECT_THAT(runs[1], HasSubstr("cmake --build korvel/build --target korvel"));
  // Also guards the replacement below: were the path not in the step, find would return npos and
  // replace would throw.
  ASSERT_THAT(runs[2], ::testing::StartsWith("xvfb-run -a korvel/build/korvel check \"$BUNDLE\" --junit report.xml"));

  TempFolder dir;
  std::string step = runs[2];
  // The README's path is relative to a checkout, while the step runs in a temporary folder, so it
  // is swapped for the binary under test.
  step.replace(step.find("korvel/build/korvel"), std::string("korvel/build/korvel").size(), KORVEL_BINARY);
  step += " --only scan-and-load";
  platform::ToolOptions options;
  // The step names report.xml without a folder, so the working directory decides where it lands.
  // The report command further down shares these options and finds journal.json the same way.
  options.cwd = dir.path();
  // BUNDLE is left for bash to expand, so the quoting written in the README is exercised too.
  options.env = {{"BUNDLE", fixture("Gain").string()},
                 {"GITHUB_ACTIONS", "true"},
                 {"GITHUB_STEP_SUMMARY", (dir / "summary.md").string()}};
  options.timeout_seconds = 300;
  const platform::ToolRun run = platform::run_tool({"bash", "-eo", "pipefail", "-c", step}, options);
  EXPECT_EQ(run.status, 0) << step << "\n" << run.out << run.err;
  const Json junit = testing::junit_as_read(dir / "report.xml");
  ASSERT_TRUE(junit.contains("suites")) << junit.dump();
  EXPECT_EQ(junit["suites"][0]["tests"], 2);
  auto summary = read_file(dir / "summary.md");
  ASSERT_TRUE(summary);
  EXPECT_THAT(*summary, HasSubstr("## korvel check: passed"));

  // The report of the run, for the artifact: its pages and overview.
  ASSERT_EQ(runs[3], "korvel/build/korvel report journal.json --out-dir site");
  // Has to come after the check, whose journal.json it reads from the same folder.
  const platform::ToolRun report =
      platform::run_tool({KORVEL_BINARY, "report", "journal.json", "--out-dir", "site"}, options);
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_TRUE(fs::exists(dir / "site" / "index.html"));
  EXPECT_TRUE(fs::exists(dir / "site" / "Gain-4B52564C4741494E50524F4300000001.html"));
}

// The README's jobs for GitLab CI and Jenkins, run here in a dry form: their korvel steps as written,
// with korvel from this build on PATH, the bundle their build step would make being Gain's, no virtual
// display and one short feature added; the JUnit file they hand their CI is written, and so is the site.
TEST(CiEndToEnd, TheReadmesOtherCiJobsRun) {
  const auto readme = read_file(fs::path(KORVEL_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(readme);
  struct Job {
    const char* opening;  // the first line of its block
    std::regex step;      // a line that runs a command, the command captured
    // Text that must occur in the block, the line by which the job passes the JUnit file to its
    // CI.
    const char* hands_junit;
  };
  const Job jobs[] = {
      {"```yaml\n# .gitlab-ci.yml", std::regex(R"(^\s*- (.*)$)"), "reports: { junit: report.xml }"},
      {"```groovy\n// Jenkinsfile", std::regex(R"(^\s*sh '(.*)'$)"), "junit 'report.xml'"},
  };
  // The fatal checks in this loop leave the whole test, so a broken first job also keeps the
  // second from running.
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.opening);
    const std::size_t begin = readme->find(job.opening);
    ASSERT_NE(begin, std::string::npos) << "the README has no such job";
    const std::string block = readme->substr(begin, readme->find("```\n", begin + 7) - begin);
    EXPECT_THAT(block, HasSubstr(job.hands_junit));
    std::vector<std::string> korvel_steps;
    for (const std::string& line : split(block, '\n')) {
      std::smatch m;
      // Keeps the commands that call korvel by name. The trailing space in "korvel " passes over
      // paths such as korvel/build, and lines with apt-get are left out.
      if (std::regex_match(line, m, job.step) && std::string(m[1]).find("korvel ") != std::string::npos &&
          std::string(m[1]).find("apt-get") == std::string::npos)
        korvel_steps.push_back(m[1]);
    }
    ASSERT_EQ(korvel_steps.size(), 2u) << block;
    // The two edits below rely on this prefix: one cuts off "xvfb-run -a ", the other needs
    // MyPlugin to be there.
    ASSERT_THAT(korvel_steps[0], ::testing::StartsWith("xvfb-run -a korvel check build/MyPlugin.vst3 --junit report.xml"));
    ASSERT_THAT(korvel_steps[1], ::testing::StartsWith("korvel report journal.json"));

    TempFolder dir;
    fs::create_directories(dir / "build");
    fs::create_directory_symlink(fixture("Gain"), dir / "build" / "Gain.vst3");
    platform::ToolOptions options;
    options.cwd = dir.path();
    // This build's folder goes first so that it wins over an installed korvel, and the rest of
    // PATH stays so the steps can find their other tools. The check on getenv matters because a
    // string cannot be built from a null pointer.
    options.env = {{"PATH", fs::path(KORVEL_BINARY).parent_path().string() + ":" + (getenv("PATH") ? getenv("PATH") : "")}};
    options.timeout_seconds = 300;
    // Drops the twelve characters of "xvfb-run -a ", leaving a command that starts with "korvel
    // check".
    std::string check = korvel_steps[0].substr(std::string("xvfb-run -a ").size()) + " --only scan-and-load";
    check.replace(check.find("MyPlugin"), std::string("MyPlugin").size(), "Gain");  // a bundle's code is named after it
    const platform::ToolRun checked = platform::run_tool({"bash", "-eo", "pipefail", "-c", check}, options);
    EXPECT_EQ(checked.status, 0) << check << "\n" << checked.out << checked.err;
    const Json junit = testing::junit_as_read(dir / "report.xml");
    ASSERT_TRUE(junit.contains("suites")) << junit.dump();
    // Runs as written in the README, in the folder where the check has just left its journal.
    const platform::ToolRun reported = platform::run_tool({"bash", "-eo", "pipefail", "-c", korvel_steps[1]}, options);
    EXPECT_EQ(reported.status, 0) << reported.out << reported.err;
    EXPECT_TRUE(fs::exists(dir / "site" / "index.html"));
  }
}

}  // namespace
}  // namespace korvel
