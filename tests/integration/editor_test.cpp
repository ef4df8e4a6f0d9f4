// The editor feature, the self-test and calibration end to end, through the korvel binary.
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/korvel_run.h"
#include "support/sanitizer.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::fixture;
using testing::run_korvel;

// A macro and not a function, because a failed ASSERT_TRUE only returns from the function it
// stands in; expanded in the test body it ends the test. A missing or empty DISPLAY is a failure
// here, not a skip.
#define NEEDS_DISPLAY()                                                                        \
  do {                                                                                         \
    const char* display = std::getenv("DISPLAY");                                              \
    ASSERT_TRUE(display != nullptr && *display != '\0')                                        \
        << "this test opens editor windows and needs an X display: run it under xvfb-run"; \
  } while (false)

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" occurs
// twice in "aaaa". The part must not be empty, or the search would never advance.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(EditorEndToEnd, CleanPlugInsPassAllTenFeatures) {
  NEEDS_DISPLAY();
  for (const char* name : {"Gain", "Synth"}) {
    const auto run = run_korvel({"check", fixture(name).string()});
    EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("tier 1 \u00b7 10 tests")) << name;
    EXPECT_THAT(run.out, HasSubstr("\n  pass  editor open and close     ")) << name;
    // The totals are literal, so adding a built-in feature or scenario means changing them here.
    EXPECT_THAT(run.out, HasSubstr("\nlocal pass. 19 scenarios in ")) << name;
  }
}

using korvel::testing::kResidentPerByte;

// The memory trend a check of Faulty's editor found, in MB per cycle, from its console.
double faulty_trend(const std::string& mode, bool leaks) {
  const auto run = run_korvel({"check", fixture("Faulty").string(), "--only", "editor-open-and-close"},
                              {{"FAULTY_MODE", mode}});
  // The trend is printed in a different place for each verdict: a failing run names it in the
  // message about the limit, a passing one in the feature's result row. So leaks picks both the
  // expected status and the pattern.
  EXPECT_EQ(run.status, leaks ? 1 : 0) << run.out;
  const std::regex pattern = leaks ? std::regex(R"(memory grew by ([-+][0-9.]+) MB for every open and close, the limit is 0\.5 MB \(80 cycles\))")
                                   : std::regex(R"(pass  editor open and close +([-+][0-9.]+) MB per cycle over 80 cycles)");
  std::smatch m;
  // ASSERT macros cannot be used in a function that returns a value, so a missing trend is
  // recorded with ADD_FAILURE and 0 is handed back.
  if (!std::regex_search(run.out, m, pattern)) {
    ADD_FAILURE() << run.out;
    return 0;
  }
  // The captured text keeps its sign, and stod accepts a leading plus as well as a minus.
  return std::stod(m[1]);
}

TEST(EditorEndToEnd, TheFaultyEditorsAreCaught) {
  NEEDS_DISPLAY();
  // 1 MiB kept per editor is a trend of about 1 MB per cycle beyond the clean editor's.
  const double clean = faulty_trend("", false);
  const double leaking = faulty_trend("leak-editor", true);
  // Subtracting the clean trend cancels the growth both runs share. With a factor of 1, a
  // difference from 0.85 to 1.15 MB passes.
  EXPECT_NEAR(leaking - clean, 1.0 * kResidentPerByte, 0.15);

  const auto run = run_korvel({"check", fixture("Faulty").string(), "--only", "editor-open-and-close"},
                              {{"FAULTY_MODE", "no-editor"}});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("the editor would not open: Faulty has no editor of its own"));
}

TEST(EditorEndToEnd, WithoutADisplayOnlyTheEditorFeatureFails) {
  platform::ToolOptions options;
  // run_korvel can only set variables, so this test calls run_tool itself to remove DISPLAY from
  // the child's environment.
  options.unset_env = {"DISPLAY"};
  options.timeout_seconds = 600;
  const auto run = platform::run_tool({KORVEL_BINARY, "check", fixture("Gain").string(), "--only",
                                       "editor-open-and-close", "--only", "scan-and-load"},
                                      options);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("\n  pass  scan and load "));
  EXPECT_THAT(run.out, HasSubstr("the editor would not open: no X display (set DISPLAY or run under Xvfb)"));
  // The three are two scenarios of scan-and-load, which still pass, and the one of the editor.
  EXPECT_THAT(run.out, HasSubstr("\n1 of 3 scenarios failed, in "));
}

// selftest on `plugin`: each injected fault is caught, as its line says; `tail_claimed` says whether
// the plug-in reports a tail the "tail-short" fault can make false (an LV2 plug-in has none).
void expect_every_fault_caught(const fs::path& plugin, bool tail_claimed = true) {
  const auto run = run_korvel({"selftest", plugin.string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, StartsWith("korvel selftest " + plugin.filename().string() +
                                  "\n\n  red as expected  nan-and-denormal        "
                                  "one sample of every render is not a number\n                     -> "));
  EXPECT_EQ(count_of(run.out, "  red as expected  "), tail_claimed ? 12u : 11u) << run.out;
  // Every output channel marked silent while it sounds fails; every change moved to its block's start warns.
  EXPECT_THAT(run.out, HasSubstr("\n  red as expected  silence-flags           every output channel reads as marked silent"));
  EXPECT_THAT(run.out, HasSubstr("\n  warn as expected sample-accurate-changes every change is handed over at its block's first sample"));
  // The claims group: a reported latency or tail made false, a render at 384 kHz blown up.
  EXPECT_THAT(run.out, HasSubstr("\n  red as expected  latency                 the output comes 64 samples later than the "
                                 "latency it reports\n                     -> it reports "));
  EXPECT_THAT(run.out, HasSubstr("\n  red as expected  sample-rates            the output at 384000 Hz is 10000 times "
                                 "louder\n                     -> the peak is "));
  if (tail_claimed) {
    EXPECT_THAT(run.out, HasSubstr("\n  red as expected  tail                    the output rings on half a second past "
                                   "the tail it reports\n                     -> the output fell below -90 dB only "));
  } else {
    EXPECT_THAT(run.out, HasSubstr("\n  not applicable   tail                    the output rings on half a second past "
                                   "the tail it reports\n                     -> no tail reported: "));
  }
  // The stress group's state feature: a state taken half-way warns, a crash on one fails.
  EXPECT_THAT(run.out, HasSubstr("\n  warn as expected state-streams           a cut state is taken half-way\n"
                                 "                     -> an empty state was "));
  EXPECT_THAT(run.out, HasSubstr("\n  red as expected  state-streams           an empty state brings the plug-in down\n"
                                 "                     -> the plug-in brought the test process down (signal 11)\n"));
  EXPECT_THAT(run.out, HasSubstr("  red as expected  output-buffers          every block is added to what the output "
                                 "buffers held\n                     -> 48128 of 48128 output samples still held the "
                                 "not-finite pattern"));
  EXPECT_THAT(run.out, HasSubstr("  red as expected  editor-open-and-close   every editor cycle leaks 2 MB\n"
                                 "                     -> memory grew by +2."));
  EXPECT_THAT(run.out, HasSubstr("\n\nevery fault was caught.\n"));
  EXPECT_EQ(count_of(run.out, "STAYED GREEN"), 0u);
}

TEST(SelftestEndToEnd, EveryNineFaultsAreCaughtInBothFormats) {
  NEEDS_DISPLAY();
  for (const fs::path& plugin : {fixture("Gain"), testing::clap_fixture("Faulty")}) expect_every_fault_caught(plugin);
}

// The rig injects its faults whatever the format: in an LV2 bundle its UI leaks, its states are cut
// and its blocks poisoned as in the others.
TEST(SelftestEndToEnd, EveryFaultIsCaughtInAnLV2Bundle) {
  NEEDS_DISPLAY();
  expect_every_fault_caught(testing::lv2_fixture("Faulty"), false);
}

TEST(CalibrateEndToEnd, PrintsARowPerRunAndTheSpread) {
  NEEDS_DISPLAY();
  {
    const auto run = run_korvel({"calibrate", fixture("Gain").string()}, {{"KORVEL_RUNS", "0"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "korvel calibrate Gain.vst3 \u00b7 0 runs\n\n"
              "  run   best cpu %   p99 block %   memory MB/cycle   memory trend MB   verdicts\n\n");
  }
  const auto run = run_korvel({"calibrate", fixture("Gain").string()}, {{"KORVEL_RUNS", "+1"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("\n    1 +[0-9]+\\.[0-9] +[0-9]+ +-?[0-9]+\\.[0-9]{3} +-?[0-9]+\\.[0-9]   pass  pass\n\n")))
      << run.out;
  for (const char* column : {"best cpu %", "p99 block %", "memory MB per cycle", "memory trend MB"})
    EXPECT_THAT(run.out, HasSubstr(fmt::format("\n  {:<22} min ", column))) << run.out;
  const auto missing = run_korvel({"calibrate", "/nonexistent/Nothing.vst3"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "korvel: /nonexistent/Nothing.vst3 does not exist\n");
}

}  // namespace
}  // namespace korvel
