// The installed format validator runs once for each bundle of a check run, whichever of its classes
// asks first; the others take its outcome, marked shared in the journal, with the same verdict and
// evidence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/files.h"
#include "integration/korvel_run.h"
#include "support/fixtures.h"
#include "support/scoped.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::run_korvel;

// The format-validator cue of each check in an aggregate journal, in order.
std::vector<Json> validator_cues(const Json& journal) {
  std::vector<Json> cues;
  for (const Json& report : journal["reports"])
    for (const Json& feature : report["features"])
      if (feature["slug"] == "format-validator") cues.push_back(feature["scenarios"][0]["cues"][0]);
  return cues;
}

std::size_t lines_in(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

TEST(ValidatorShare, EachBundleOfACheckRunRunsTheValidatorOnce) {
  testing::TempFolder scratch;
  const fs::path folder = scratch.path() / "two";
  fs::create_directories(folder);
  fs::create_directory_symlink(fixture("Gain"), folder / "Gain.vst3");
  fs::create_directory_symlink(fixture("Synth"), folder / "Synth.vst3");
  struct Case {
    const char* name;
    fs::path target;
    std::string body;  // what the stand-in validator does after noting its run
    std::size_t checks, runs;
    const char* line;  // every check's report line
  } cases[] = {
      {"pass", fixture("Multi"), "echo 'Result: 12 tests passed, 0 tests failed'", 12, 1,
       "  pass  format validator          0 errors (Steinberg validator, 12 tests)"},
      {"crash", fixture("Multi"), "kill -SEGV $$", 12, 1,
       "            -> steinberg validator: no result line (exit -1)"},
      {"folder", folder, "echo 'Result: 3 tests passed, 0 tests failed'", 2, 2,
       "  pass  format validator          0 errors (Steinberg validator, 3 tests)"},
  };
  for (const auto& c : cases) {
    const fs::path runs = scratch.path() / (std::string(c.name) + ".runs");
    const fs::path validator = scratch.path() / (std::string(c.name) + ".sh");
    std::ofstream(validator) << "#!/bin/sh\necho run >> '" << runs.string() << "'\n" << c.body << "\n";
    fs::permissions(validator, fs::perms::owner_all);
    const fs::path journal = scratch.path() / (std::string(c.name) + ".json");
    const fs::path times = scratch.path() / (std::string(c.name) + ".times");
    const auto r = run_korvel({"check", c.target.string(), "--class", "all", "--only", "format-validator", "--json",
                               journal.string()},
                              {{"KORVEL_VST3_VALIDATOR", validator.string()}, {"KORVEL_VERIFY_TIMES", times.string()}});
    const auto ran = read_file(runs);
    EXPECT_EQ(lines_in(ran ? *ran : ""), c.runs) << c.name;

    std::size_t reported = 0;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) reported += line.find(c.line) == 0 ? 1 : 0;
    EXPECT_EQ(reported, c.checks) << c.name << "\n" << r.out;

    const std::vector<Json> cues = validator_cues(testing::read_json(journal));
    ASSERT_EQ(cues.size(), c.checks) << c.name;
    std::size_t shared = 0;
    for (const Json& cue : cues) {
      EXPECT_EQ(cue["evidence"], cues[0]["evidence"]) << c.name;
      EXPECT_EQ(cue["ok"], cues[0]["ok"]) << c.name;
      const Json& format = cue["data"][0];
      EXPECT_EQ(format["checks"], cues[0]["data"][0]["checks"]) << c.name;
      shared += format.value("shared", false) ? 1 : 0;
    }
    EXPECT_EQ(shared, c.checks - c.runs) << c.name;

    // Each child's cost is noted beside the run, for measuring it against its floor.
    std::ifstream noted(times);
    std::size_t rows = 0;
    for (std::string line; std::getline(noted, line); ++rows) {
      const Json row = Json::parse(line);
      EXPECT_EQ(row["feature"], "format-validator");
      EXPECT_EQ(row["alone"], false);
      EXPECT_EQ(row["share"], 1.0);
      EXPECT_GE(row["seconds"].get<double>(), row["cpu"].get<double>() / 4);
      EXPECT_GT(row["cpu"].get<double>(), 0);
    }
    EXPECT_EQ(rows, c.checks) << c.name;
  }
}

}  // namespace
}  // namespace korvel
