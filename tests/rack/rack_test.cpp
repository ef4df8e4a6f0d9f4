// The plate features end to end against the rack stand-in (build/fixtures/Korvel Test.app): a
// real test copy per scenario, its editor page in headless Chromium, the plug-in hosted for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <string>
#include <thread>

#include "app/app.h"
#include "common/files.h"
#include "common/json.h"
#include "integration/korvel_run.h"
#include "platform/child.h"
#include "platform/process.h"
#include "run/check.h"
#include "support/processes.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::fixture;
using testing::TempFolder;

const fs::path kPlates = fs::path(KORVEL_TEST_DATA) / "plates";

// The environment a check needs to find the stand-in: a home with no plug-in installed anywhere
// (the bundle under test reaches the test copy because the command line names it) and a state
// folder of its own.
struct RackEnv {
  TempFolder home;
  std::vector<std::pair<std::string, std::string>> vars() const {
    return {{"HOME", home.path().string()}, {"KORVEL_APP", KORVEL_RACK_APP}, {"XDG_STATE_HOME", ""}};
  }
  fs::path test_bundle() const { return home / ".local/state/korvel/app/Korvel Verify.app"; }
};

// No test copy of this run's bundle is left running.
bool no_test_copy_left(const RackEnv& env) {
  return !platform::run_tool({"pgrep", "-f", (env.test_bundle() / "Contents/MacOS/korvel-rack").string()}).succeeded();
}

TEST(RackEndToEnd, ThePlateFeaturesPassForGainAndSynth) {
  RackEnv env;
  for (const char* name : {"Gain", "Synth"}) {
    const testing::CheckRun r = testing::check(fixture(name), {"plate-file", "plate-knobs", "plate-reopen"},
                                               {"--plate", (kPlates / name).string()}, env.vars());
    EXPECT_EQ(r.run.status, 0) << name << "\n" << r.run.out << r.run.err;
    EXPECT_THAT(r.run.out, HasSubstr("pass  plate knobs")) << r.run.out;
    EXPECT_THAT(r.run.out, HasSubstr("pass  plate reopen")) << r.run.out;
  }
  // The test copy and its run folders live in the state folder, beside no plug-in of the user's.
  EXPECT_TRUE(fs::exists(env.test_bundle() / "Contents/MacOS/korvel-rack"));
  EXPECT_FALSE(fs::exists(env.home / ".vst3"));
  EXPECT_TRUE(no_test_copy_left(env));
}

TEST(RackEndToEnd, SelftestWithAPlateRunsSeventeenRowsEachAsExpected) {
  RackEnv env;
  const platform::ToolRun r = testing::run_korvel(
      {"selftest", fixture("Gain").string(), "--plate", (kPlates / "Gain").string()}, env.vars());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::size_t red = 0;
  for (std::size_t at = r.out.find("red as expected"); at != std::string::npos; at = r.out.find("red as expected", at + 1))
    ++red;
  EXPECT_EQ(red, 15u) << r.out;  // the four of the claims group among them
  // The half-way state is the one fault that is to warn.
  EXPECT_THAT(r.out, HasSubstr("\n  warn as expected state-streams           a cut state is taken half-way\n"));
  // The dead knobs carry their traces (null: never dragged) in the message.
  EXPECT_THAT(r.out, HasSubstr("2 of 2 knobs did not move the plug-in: gain (Gain) went "));
  EXPECT_THAT(r.out, HasSubstr("[trace null]"));
  EXPECT_THAT(r.out, HasSubstr("every fault was caught."));
  EXPECT_TRUE(no_test_copy_left(env));
}

TEST(RackEndToEnd, AMissingAppIsOneClearStepFailure) {
  RackEnv env;
  TempFolder empty;
  auto vars = env.vars();
  vars[1].second = (empty / "Nothing.app").string();
  const testing::CheckRun r =
      testing::check(fixture("Gain"), {"plate-knobs"}, {"--plate", (kPlates / "Gain").string()}, vars);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_THAT(r.run.out, HasSubstr("-> KORVEL_APP: " + (empty / "Nothing.app").string() +
                                   " is not a Korvel app (no Contents/MacOS)"));
}

TEST(RackEndToEnd, ATestCopyEndsWithTheChildThatStartedIt) {
  RackEnv env;
  TempFolder t;
  const fs::path pid_file = t / "app.pid";
  platform::ChildSpec spec;
  spec.program = KORVEL_BINARY;
  spec.args = {"run-one", fixture("Gain").string(), "--feature", "plate-knobs", "--scenario", "0",
               "--plate", (kPlates / "Gain").string()};
  spec.env = env.vars();
  spec.env.emplace_back("KORVEL_VERIFY_APP_PID_FILE", pid_file.string());
  auto child = platform::Child::start(spec);
  ASSERT_TRUE(child) << child.message();
  std::optional<std::string> noted;
  for (int i = 0; i < 900 && !noted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto text = read_file(pid_file); text && !text->empty()) noted = *text;
  }
  ASSERT_TRUE(noted) << "no pid was noted";
  const auto pid = static_cast<std::uint32_t>(std::stoul(*noted));
  EXPECT_TRUE(app::alive(pid));
  child->kill_and_wait();  // the scenario child dies without quitting its test copy: the copy goes all the same
  // Gone within two seconds (a zombie that init has not reaped yet counts as gone).
  const int copy = static_cast<int>(pid);
  for (int i = 0; i < 40 && testing::running(copy); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(testing::running(copy));
  {
    testing::ScopedEnv same("HOME", env.home.path().string());  // the parent's surroundings are the child's
    same.set("XDG_STATE_HOME", "");
    app::quit_pid(pid);  // what the parent of a check does with the noted pid: nothing is left to quit
  }
  EXPECT_TRUE(no_test_copy_left(env));
}

TEST(RackEndToEnd, KorvelKilledDuringARackScenarioLeavesNothingAlive) {
  RackEnv env;
  testing::Korvel k({"check", fixture("Gain").string(), "--only", "plate-knobs", "--plate", (kPlates / "Gain").string()},
                    env.vars());
  const fs::path pid_file = check_detail::pid_file("plate-knobs", 0).parent_path() /
                            fmt::format("korvel-verify-{}-plate-knobs-0.pid", k.pid);
  std::optional<std::uint32_t> noted;
  for (int i = 0; i < 900 && !noted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto text = read_file(pid_file)) noted = check_detail::parse_pid(*text);
  }
  ASSERT_TRUE(noted) << "no pid was noted\n" << k.out() << k.err();
  std::set<long> groups = testing::child_groups(k.pid);
  groups.insert(static_cast<long>(*noted));  // the test copy leads a group of its own
  ::kill(k.pid, SIGKILL);
  k.wait();
  testing::expect_all_gone(groups, "a rack scenario");  // the noted test copy's group among them
  EXPECT_FALSE(testing::running(static_cast<int>(*noted)));  // gone, or a zombie not yet reaped by init
  fs::remove(pid_file);
}

}  // namespace
}  // namespace korvel
