// The self-test's fault matrix, its rows and reasons, and the wrong copy of a plate.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/selftest.h"
#include "common/files.h"

namespace korvel::selftest_detail {
namespace {

namespace fs = std::filesystem;

TEST(FaultMatrix, FourteenRowsRunWithoutAPlateAndSeventeenWithOne) {
  const auto& rows = fault_matrix();
  ASSERT_EQ(rows.size(), 17u);
  std::size_t without_plate = 0;
  for (const FaultRow& row : rows) without_plate += row.needs_plate ? 0 : 1;
  EXPECT_EQ(without_plate, 14u);
  EXPECT_EQ(rows[4].fault, "leak");
  EXPECT_EQ(rows[4].feature, "editor-open-and-close");
  EXPECT_EQ(rows[4].description, "every editor cycle leaks 2 MB");
  // The state feature's half-way state is to warn, a crash on a bad state to fail.
  EXPECT_EQ(rows[6].fault, "half-way-state");
  EXPECT_EQ(rows[6].expected, report::Verdict::warning);
  EXPECT_EQ(rows[7].fault, "crash-bad-state");
  EXPECT_EQ(rows[7].expected, report::Verdict::fail);
  EXPECT_EQ(rows[8].fault, "adds-into-output");
  EXPECT_EQ(rows[8].feature, "output-buffers");
  // The claims group's, one for each claim the rig can make false.
  EXPECT_EQ(rows[9].fault, "latency-short");
  EXPECT_EQ(rows[9].feature, "latency");
  EXPECT_EQ(rows[10].feature, "tail");
  EXPECT_EQ(rows[11].fault, "blows-up-at-384k");
  EXPECT_EQ(rows[11].feature, "sample-rates");
  EXPECT_EQ(rows[12].feature, "silence-flags");
  // A change heard before its offset is a warning: no format binds a plug-in to the offset.
  EXPECT_EQ(rows[13].fault, "changes-at-block-start");
  EXPECT_EQ(rows[13].expected, report::Verdict::warning);
  EXPECT_FALSE(rows[16].fault);
  EXPECT_EQ(rows[16].feature, "plate-file");
}

TEST(SelftestRows, AreLaidOutInColumns) {
  EXPECT_EQ(red_row("cpu-budget", "every block takes as long as it lasts", "it took 104 %"),
            "  red as expected  cpu-budget              every block takes as long as it lasts\n"
            "                     -> it took 104 %\n");
  EXPECT_EQ(not_applicable_row("tail", "the output rings on half a second past the tail it reports",
                               "no tail reported: LV2 has no way for a plug-in to report a tail"),
            "  not applicable   tail                    the output rings on half a second past the tail it reports\n"
            "                     -> no tail reported: LV2 has no way for a plug-in to report a tail\n");
  EXPECT_EQ(green_row("state-round-trip", "a restore restores nothing"),
            "  STAYED GREEN     state-round-trip        a restore restores nothing\n");
  EXPECT_EQ(red_row("state-streams", "a cut state is taken half-way", "an empty state was taken half-way",
                    report::Verdict::warning),
            "  warn as expected state-streams           a cut state is taken half-way\n"
            "                     -> an empty state was taken half-way\n");
  EXPECT_EQ(unwarned_row("state-streams", "a cut state is taken half-way", "signal 11"),
            "  RED, NOT WARNED  state-streams           a cut state is taken half-way\n"
            "                     -> signal 11\n");
}

TEST(SelftestReason, IsTheDeathElseTheFirstFailedCueOfTheFirstFailedScenario) {
  const Json cue_ok = {{"ok", true}, {"evidence", "fine"}};
  const Json cue_bad = {{"ok", false}, {"evidence", "memory grew"}};
  const Json cue_later = {{"ok", false}, {"evidence", "later"}};
  const Json passed = {{"ok", true}, {"died", nullptr}, {"cues", Json::array({cue_ok})}};
  struct Case {
    Json journal;
    std::string reason;
  };
  const Case cases[] = {
      {Json{{"features", Json::array({Json{{"scenarios", Json::array({passed, Json{{"ok", false}, {"died", nullptr},
                                                                                  {"cues", Json::array({cue_ok, cue_bad, cue_later})}}})}}})}},
       "memory grew"},
      {Json{{"features", Json::array({Json{{"scenarios", Json::array({Json{{"ok", false}, {"died", "killed by signal 11"},
                                                                           {"cues", Json::array({cue_bad})}}})}}})}},
       "killed by signal 11"},
      {Json{{"features", Json::array({Json{{"scenarios", Json::array({Json{{"ok", false}, {"cues", Json::array()}}})}}})}}, ""},
      {Json{{"features", Json::array()}}, ""},
      {Json(nullptr), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(c.journal), c.reason) << c.journal.dump();
  // A warning's reason is its first warned cue's, in the first warned scenario.
  const Json warned_cue = {{"ok", true}, {"verdict", "warning"}, {"evidence", "taken half-way"}};
  const Json warned = {{"features", Json::array({Json{{"scenarios", Json::array({passed, Json{{"ok", true}, {"verdict", "warning"},
      {"cues", Json::array({cue_ok, warned_cue})}}})}}})}};
  EXPECT_EQ(reason_of(warned, true), "taken half-way");
  EXPECT_EQ(reason_of(warned), "");
}

class WrongPlate : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-selftest-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "MyPlate" / "art");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(WrongPlate, CopiesEveryEntryAndPointsTheFirstControlNowhere) {
  ASSERT_TRUE(write_file_atomic(root_ / "MyPlate" / "plate.json",
                                R"({"controls":[{"param":10,"id":"gain"},{"param":11}],"name":"x"})"));
  ASSERT_TRUE(write_file_atomic(root_ / "MyPlate" / "art" / "face.svg", "<svg/>"));
  auto copy = wrong_plate_copy(root_ / "MyPlate/", root_ / "bad");
  ASSERT_TRUE(copy) << copy.message();
  EXPECT_EQ(*copy, root_ / "bad" / "MyPlate");
  EXPECT_EQ(*read_file(*copy / "art" / "face.svg"), "<svg/>");
  const Json changed = Json::parse(*read_file(*copy / "plate.json"));
  EXPECT_EQ(changed["controls"][0]["param"], 987654321);
  EXPECT_EQ(changed["controls"][0]["id"], "gain");
  EXPECT_EQ(changed["controls"][1]["param"], 11);
  // The original is untouched.
  EXPECT_EQ(Json::parse(*read_file(root_ / "MyPlate" / "plate.json"))["controls"][0]["param"], 10);
}

TEST_F(WrongPlate, FailsWhenThePlateCannotBeReadOrHasNoControls) {
  EXPECT_FALSE(wrong_plate_copy(root_ / "MyPlate", root_ / "bad"));  // no plate.json
  ASSERT_TRUE(write_file_atomic(root_ / "MyPlate" / "plate.json", R"({"controls":[]})"));
  EXPECT_FALSE(wrong_plate_copy(root_ / "MyPlate", root_ / "bad"));
  ASSERT_TRUE(write_file_atomic(root_ / "MyPlate" / "plate.json", "not json"));
  EXPECT_FALSE(wrong_plate_copy(root_ / "MyPlate", root_ / "bad"));
  EXPECT_FALSE(wrong_plate_copy(root_ / "Missing", root_ / "bad"));
}

}  // namespace
}  // namespace korvel::selftest_detail
