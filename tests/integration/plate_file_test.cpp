// `korvel check --plate` for the plate-file feature, end to end: the fixture plates pass, a plate
// that the rack would not pick or that names a missing parameter fails, and the journal's suite
// hash and run id take the plate features in.
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "integration/korvel_run.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::check;
using testing::CheckRun;
using testing::fixture;
using testing::TempFolder;

// Holds one plate folder per fixture plug-in under the plug-in's own name, so kPlates / name goes
// with fixture(name).
const fs::path kPlates = fs::path(KORVEL_TEST_DATA) / "plates";

// Returns the evidence of the first failed cue in the journal's first feature, which is why each
// caller runs a single feature. An empty string means that no cue failed there. The journal needs
// at least one feature with scenarios, since these are const lookups that do not create what is
// absent.
std::string failure_of(const Json& journal) {
  for (const Json& s : journal["features"][0]["scenarios"])
    for (const Json& c : s["cues"])
      if (c["ok"] == false) return c["evidence"];
  return "";
}

TEST(PlateFile, TheFixturePlatesPassForTheirPlugIns) {
  for (const char* name : {"Gain", "Synth"}) {
    const CheckRun r = check(fixture(name), {"plate-file"}, {"--plate", (kPlates / name).string()});
    EXPECT_EQ(r.run.status, 0) << name << "\n" << r.run.out << r.run.err;
  }
}

TEST(PlateFile, APlateTheRackWouldNotPickOrThatNamesAMissingParameterFails) {
  TempFolder t;
  // Both folders hold the same Gain plate and differ by name alone. The expected pick is a-first
  // although b-mine is copied before it.
  fs::copy(kPlates / "Gain", t / "b-mine");
  fs::copy(kPlates / "Gain", t / "a-first");
  const CheckRun later = check(fixture("Gain"), {"plate-file"}, {"--plate", (t / "b-mine").string()});
  EXPECT_EQ(later.run.status, 1);
  EXPECT_EQ(failure_of(later.journal), "the plate Korvel would pick for this plug-in is " + (t / "a-first").string() +
                                           ", not " + (t / "b-mine").string());

  // With b-mine gone, a-first is the one plate left here, so the next check gets past the pick and
  // reaches the parameter ids.
  fs::remove_all(t / "b-mine");
  // The temporary input stream closes at the end of this statement, before the same file is
  // truncated for writing below.
  Json doc = Json::parse(std::ifstream(t / "a-first" / "plate.json"));
  doc["controls"][1]["param"] = 4242;
  std::ofstream(t / "a-first" / "plate.json") << doc.dump();
  const CheckRun missing = check(fixture("Gain"), {"plate-file"}, {"--plate", (t / "a-first").string()});
  EXPECT_EQ(missing.run.status, 1);
  EXPECT_EQ(failure_of(missing.journal), "control \"mix\": the plug-in has no parameter with the id 4242");
}

TEST(PlateFile, ThePlateFeaturesJoinTheSuiteHashAndTheRunId) {
  // Both runs check the same feature of the same plug-in, which leaves --plate as the difference
  // behind the two hashes and ids.
  const CheckRun without = check(fixture("Gain"), {"scan-and-load"});
  const CheckRun with = check(fixture("Gain"), {"scan-and-load"}, {"--plate", (kPlates / "Gain").string()});
  ASSERT_TRUE(without.journal.is_object() && with.journal.is_object()) << without.run.err << with.run.err;
  EXPECT_NE(without.journal["suite"]["hash"], with.journal["suite"]["hash"]);
  EXPECT_NE(without.journal["run_id"], with.journal["run_id"]);
}

}  // namespace
}  // namespace korvel
