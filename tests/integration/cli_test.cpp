/*
 * Starts the korvel program with various command lines and compares its exit status, standard
 * output and standard error with fixed text. Where a test needs the list of commands or options,
 * it asks the program through `__complete`, so help and completion are checked against each other.
 * The expected feature list comes from `cli::feature_slugs()` instead, linked into the test. Tests
 * share no state and can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "cli/feature_help.h"
#include "korvel_run.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::run_korvel;

TEST(CommandLine, UsageErrorsEndWithStatusTwo) {
  // `err_start` is only the beginning of the expected error text, so a case can stop where the
  // long usage text goes on. The two "frobnicate" cases fix a precedence: an unknown option is
  // reported by name even when the command is unknown too.
  struct Case { std::vector<std::string> args; std::string err_start; } cases[] = {
      {{}, "usage:\n  korvel check "},
      {{"check"}, "usage:\n"},
      {{"frobnicate", "x.vst3"}, "usage:\n"},
      {{"frobnicate", "--nope"}, "korvel: unknown option --nope\n"},
      {{"check", "x.vst3", "--json"}, "korvel: --json needs a value\n"},
      {{"check", "x.vst3", "--jobs", "0"}, "korvel: --jobs needs a whole number from 1 to 1024\n"},
      {{"check", "x.vst3", "--inject", "fire"},
       "korvel: --inject takes nan, noise, state-loss, leak, slow, dead-knob, forget, half-way-state, crash-bad-state, adds-into-output, latency-short, tail-short, blows-up-at-384k, silence-flag-on-loud or changes-at-block-start\n"},
  };
  for (const auto& c : cases) {
    auto r = run_korvel(c.args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    // `substr` clamps to the text's length, so an error shorter than `err_start` fails the
    // comparison instead of throwing.
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
  }
}

TEST(CommandLine, HelpGoesToStandardOutput) {
  auto r = run_korvel({"--help"});
  EXPECT_EQ(r.status, 0);
  // `rfind` with position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(r.out.rfind("usage:\n", 0), 0u);
  EXPECT_NE(r.out.find("else https://"), std::string::npos);  // the default portal is filled in
  EXPECT_EQ(r.out.back(), '\n');
  auto bare = run_korvel({});
  EXPECT_EQ(bare.err, r.out);  // the same text on standard error
}

TEST(CommandLine, EveryCommandExplainsItselfFromOneSource) {
  const auto names = run_korvel({"__complete", "commands"});
  ASSERT_EQ(names.status, 0);
  std::istringstream list(names.out);
  std::vector<std::string> commands;
  for (std::string n; std::getline(list, n);) commands.push_back(n);
  // A floor, not an exact count: commands can be added freely, but an empty or cut list can't let
  // the loop below pass without checking anything.
  ASSERT_GE(commands.size(), 15u);
  const std::string full = run_korvel({"help"}).out;
  for (const std::string& c : commands) {
    const auto asked = run_korvel({"help", c});
    EXPECT_EQ(asked.status, 0) << c;
    EXPECT_EQ(asked.out.rfind("usage:\n  korvel ", 0), 0u) << c;
    EXPECT_NE(asked.out.find("\nexample:\n  korvel "), std::string::npos) << c;
    // Its synopsis is the one of the full usage, and --help and -h after the command say the same.
    const std::string synopsis = asked.out.substr(7, asked.out.find("\n\n") - 7);
    // The synopsis starts after the 7 characters of "usage:\n" and stops before the first blank
    // line.
    EXPECT_NE(full.find(synopsis), std::string::npos) << c;
    for (const char* flag : {"--help", "-h"}) {
      const auto after = run_korvel({c, flag});
      EXPECT_EQ(after.status, 0) << c << " " << flag;
      EXPECT_EQ(after.out, asked.out) << c << " " << flag;
    }
    // Every option the completion offers has its line.
    const auto options = run_korvel({"__complete", "options", c});
    std::istringstream flags(options.out);
    // The newline and two spaces tie the match to the start of an indented line, so an option
    // merely mentioned in running text doesn't count.
    for (std::string f; std::getline(flags, f);) EXPECT_NE(asked.out.find("\n  " + f), std::string::npos) << c << f;
  }
  const auto unknown = run_korvel({"help", "nope"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("korvel: no command or feature called \"nope\"; the commands are: check, merge, ", 0), 0u)
      << unknown.err;
  // One line, listing the built-in features after the commands, as the program knows them.
  std::string features;
  for (const std::string& slug : cli::feature_slugs()) features += (features.empty() ? "" : ", ") + slug;
  EXPECT_THAT(unknown.err, ::testing::EndsWith("; the features are: " + features + "\n"));
  // The comparison above would still hold if the list itself were reordered, so these fixed slugs
  // pin its order independently.
  EXPECT_THAT(features, ::testing::StartsWith("scan-and-load, parameter-fuzz, "));
  EXPECT_THAT(features, ::testing::HasSubstr(", plate-file, plate-knobs, plate-reopen, state-streams, "));
  EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 1);
  EXPECT_EQ(unknown.out, "");
}

// `korvel help <feature>` prints the page the console's "See docs: tests/<slug>" line names, by the
// feature's slug or its name, and reads no file to do it.
TEST(CommandLine, HelpOnAFeaturePrintsItsPage) {
  const auto page = read_file(fs::path(KORVEL_SOURCE_DIR) / "docs" / "tests" / "nan-and-denormal.md");
  // Fatal, because `*page` is dereferenced below.
  ASSERT_TRUE(page);
  for (const char* asked : {"nan-and-denormal", "NaN and denormal"}) {
    platform::ToolOptions options;
    // From the root folder a relative path to the docs would not resolve.
    options.cwd = "/";
    const auto r = platform::run_tool({KORVEL_BINARY, "help", asked}, options);
    EXPECT_EQ(r.status, 0) << asked << r.err;
    EXPECT_EQ(r.out, *page) << asked;
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, CompletionWordsComeFromTheProgram) {
  const auto features = run_korvel({"__complete", "features"});
  EXPECT_EQ(features.status, 0);
  EXPECT_EQ(features.out.rfind("scan-and-load\nparameter-fuzz\n", 0), 0u) << features.out;
  EXPECT_NE(features.out.find("\nformat-validator\nstate-streams\n"), std::string::npos) << features.out;
  EXPECT_NE(features.out.find("\npresets\nlatency\n"), std::string::npos) << features.out;  // the claims last
  EXPECT_EQ(run_korvel({"__complete", "targets"}).out, "vst3-linux\nclap-linux\nlv2-linux\n");
  EXPECT_EQ(run_korvel({"__complete", "nothing"}).status, 2);
}

TEST(CommandLine, VersionIsOneLine) {
  for (const char* flag : {"--version", "-V", "version"}) {
    auto r = run_korvel({flag});
    EXPECT_EQ(r.status, 0);
    // `regex_match` must cover the whole output, newline included. Only the eight hex digits may
    // vary, so a new version number or target has to be changed here as well.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(korvel 0\.2\.0 \(suite tier1 v1 [0-9a-f]{8}, checks vst3-linux, clap-linux, lv2-linux\)\n)")))
        << r.out;
  }
}

TEST(CommandLine, StepsListsTheVocabulary) {
  auto r = run_korvel({"steps"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("The step vocabulary (81 steps). {} is where a value goes.\n\n  the plug-in is loaded\n", 0), 0u);
  size_t patterns = 0;
  // Counts lines indented by two spaces but skips those indented by six or more: "\n  the plug-in
  // is loaded" counts, a deeper continuation line doesn't. The total must agree with the number in
  // the heading.
  for (size_t at = r.out.find("\n  "); at != std::string::npos; at = r.out.find("\n  ", at + 1))
    if (r.out.compare(at, 7, "\n      ") != 0) ++patterns;
  EXPECT_EQ(patterns, 81u);
}

TEST(CommandLine, CheckRefusesAFolderWithoutBundles) {
  const auto dir = std::filesystem::temp_directory_path() / "korvel-cli-empty-folder";
  // The subfolder means the search meets a directory entry and still finds no bundle. A folder
  // left by an earlier run is no error here.
  std::filesystem::create_directories(dir / "sub");
  auto r = run_korvel({"check", dir.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "korvel: no .vst3 bundles, .clap plug-ins or .lv2 bundles in " + dir.string() + "\n");
  // Reached even after a mismatch, since the checks above are non-fatal.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvel
