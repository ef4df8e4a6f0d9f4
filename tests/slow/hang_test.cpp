// A plug-in that never returns from processing: its scenario is stopped after the 240-second limit
// and the check goes on with the next scenario. Takes the full limit once.
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/json.h"
#include "integration/korvel_run.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(CheckHang, AHungScenarioIsStoppedAtTheLimitAndTheNextOneRuns) {
  const fs::path journal = fs::temp_directory_path() / fmt::format("korvel-hang-{}.json", ::getpid());
  const auto r = testing::run_korvel({"check", (fs::path(KORVEL_FIXTURES) / "Faulty.vst3").string(), "--only",
                                      "scan-and-load", "--only", "format-validator", "--json", journal.string()},
                                     {{"FAULTY_MODE", "hang"}}, 420);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  auto text = read_file(journal);
  fs::remove(journal);
  ASSERT_TRUE(text.ok()) << r.out << r.err;
  const Json j = Json::parse(*text);
  const Json& scan = j["features"][0]["scenarios"];
  EXPECT_EQ(scan[0]["ok"], true);  // loading alone does not process
  EXPECT_EQ(scan[1]["died"], "the scenario did not finish in 240 seconds and was stopped");
  EXPECT_GE(scan[1]["seconds"].get<double>(), 240.0);
  EXPECT_EQ(j["features"][1]["slug"], "format-validator");
  EXPECT_EQ(j["features"][1]["ok"], true);  // the next scenario still ran
  EXPECT_THAT(r.out, HasSubstr("            -> the scenario did not finish in 240 seconds and was stopped\n"));
  EXPECT_THAT(r.out, HasSubstr("\n1 of 3 scenarios failed, in "));
}

}  // namespace
}  // namespace korvel
