// The rig's editor operations against the real test plug-ins: memory cycles and their
// trend, the editor kept open, pictures, and the editors that misbehave.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "display.h"
#include "platform/window.h"
#include "rig/editor.h"
#include "rig/memory.h"
#include "rig/world.h"

#include "support/fixtures.h"
#include "support/sanitizer.h"
#include "support/scoped.h"

namespace korvel::rig {
namespace {

constexpr const char* kBlank = "the view is blank (it is hidden, or it draws with the GPU in a way this cannot picture)";

using ::korvel::testing::fixture;

// Sets FAULTY_MODE while it lives (Faulty reads it whenever it makes an instance).
using ::korvel::testing::FaultyMode;

World loaded(const std::string& name, std::optional<Fault> fault = std::nullopt) {
  World world(fixture(name), std::nullopt, fault);
  const Status done = world.load();
  EXPECT_TRUE(done) << done.message();
  return world;
}

// Baseline JPEG: starts with SOI and carries a baseline frame header (SOF0).
bool baseline_jpeg(const std::string& bytes) {
  return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && bytes.find("\xFF\xC0", 2) != std::string::npos &&
         bytes.find("\xFF\xC2", 2) == std::string::npos;
}

TEST(TheilSen, IsTheMedianOfThePairwiseSlopes) {
  struct Case {
    std::vector<double> readings;
    double slope;
  };
  const Case cases[] = {
      {{}, 0},
      {{5}, 0},
      {{10, 12}, 2},                     // 4 cycles: the second half is two readings, one slope
      {{1, 2, 10}, 4.5},                 // slopes 1, 4.5, 8
      {{0, 1, 2, 3, 100}, 1},            // one wild reading does not move it
      {{5, 4, 3, 2}, -1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(theil_sen(c.readings), c.slope);
}

TEST(RssMb, ReadsThisProcess) {
  const double before = rss_mb();
  EXPECT_GT(before, 1.0);
  std::vector<char> block(64 << 20, 1);
  EXPECT_GT(rss_mb(), before + 50);
}

TEST(EditorCycles, OpenAndCloseTheGainEditorAndFitTheSecondHalf) {
  KORVEL_NEEDS_DISPLAY();
  World world = loaded("Gain");
  ASSERT_TRUE(world.editor_cycles(5));
  EXPECT_EQ(world.memory.size(), 5u);
  EXPECT_EQ(world.editor_cycle_runs, 1u);
  EXPECT_EQ(world.last_editor_size, (std::pair<int, int>{400, 240}));
  const std::vector<double> second(world.memory.begin() + 2, world.memory.end());
  EXPECT_DOUBLE_EQ(world.memory_trend, theil_sen(second));
  ASSERT_TRUE(world.memory_growth);
  EXPECT_DOUBLE_EQ(*world.memory_growth, world.memory_trend * 3);
  EXPECT_FALSE(platform::window_titled("Gain · korvel check"));  // no window is left open
  EXPECT_EQ(world.view_why(), "no view");
}

TEST(EditorCycles, RefuseTooFewCyclesAndAWorldWithoutAPlugIn) {
  World empty(fixture("Gain"), std::nullopt, std::nullopt);
  const Status none = empty.editor_cycles(10);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "the plug-in is not loaded: a Given step is missing");

  World world = loaded("Gain");
  const Status few = world.editor_cycles(3);
  ASSERT_FALSE(few);
  EXPECT_EQ(few.message(), "at least 4 cycles are needed to tell a leak from a cache");
  EXPECT_EQ(world.editor_cycle_runs, 0u);
}

// The trend of 10 cycles of the plug-in's editor, with the mode and the fault given.
double trend_of(const std::string& name, const char* mode, std::optional<Fault> fault) {
  FaultyMode faulty(mode);
  World world = loaded(name, fault);
  const Status cycled = world.editor_cycles(10);
  EXPECT_TRUE(cycled) << cycled.message();
  EXPECT_DOUBLE_EQ(*world.memory_growth, world.memory_trend * 5);
  return world.memory_trend;
}

using korvel::testing::kResidentPerByte;

// A leak of `mib` MiB a cycle, as the trend reads it: the bytes themselves, and under
// AddressSanitizer up to their shadow as well (which is already resident where the addresses
// were used before).
void expect_leak(double seen, double mib, const char* what) {
  EXPECT_GE(seen, mib - 0.1) << what;
  EXPECT_LE(seen, mib * kResidentPerByte + 0.1) << what;
}

// Each leak is measured against the same editor without it, so that what the allocator
// itself keeps (a sanitizer's quarantine, say) cancels out.
TEST(EditorCycles, SeeTheLeaksOfThePlugInAndOfTheInjectedFault) {
  KORVEL_NEEDS_DISPLAY();
  const double faulty = trend_of("Faulty", "", std::nullopt);
  const double leaking_editor = trend_of("Faulty", "leak-editor", std::nullopt);  // 1 MiB per editor
  expect_leak(leaking_editor - faulty, 1.0, "the editor's own leak");
  const double gain = trend_of("Gain", "", std::nullopt);
  const double leak_fault = trend_of("Gain", "", Fault::leak);  // 2 MiB per cycle
  expect_leak(leak_fault - gain, 2.0, "the injected leak");
}

TEST(EditorCycles, NoteTheSizeTheEditorAskedForWhileAttached) {
  KORVEL_NEEDS_DISPLAY();
  FaultyMode mode("resize-editor");
  World world = loaded("Faulty");
  ASSERT_TRUE(world.editor_cycles(4));
  EXPECT_EQ(world.last_editor_size, (std::pair<int, int>{600, 400}));
}

TEST(EditorCycles, APlugInWithoutAnEditorEndsThemWithItsMessage) {
  KORVEL_NEEDS_DISPLAY();
  FaultyMode mode("no-editor");
  World world = loaded("Faulty");
  const Status cycled = world.editor_cycles(4);
  ASSERT_FALSE(cycled);
  EXPECT_EQ(cycled.message(), "the editor would not open: Faulty has no editor of its own");
  EXPECT_TRUE(world.memory.empty());
  EXPECT_FALSE(world.memory_growth);
  EXPECT_EQ(world.editor_cycle_runs, 0u);
}

TEST(OpenView, KeepsThePlugInsEditorOpenAndPicturesIt) {
  KORVEL_NEEDS_DISPLAY();
  for (const char* name : {"Gain", "Synth", "Faulty"}) {
    World world = loaded(name);
    ASSERT_TRUE(world.open_view()) << name;
    EXPECT_EQ(world.view_why(), "ok") << name;
    const auto picture = world.still();
    ASSERT_TRUE(picture) << name;
    EXPECT_TRUE(baseline_jpeg(*picture)) << name;
    world.end();
    EXPECT_EQ(world.view_why(), "no view") << name;
    EXPECT_FALSE(world.still()) << name;
  }
}

TEST(OpenView, ABlankEditorAndAMissingOneAreNamed) {
  KORVEL_NEEDS_DISPLAY();
  {
    FaultyMode mode("blank-editor");
    World world = loaded("Faulty");
    ASSERT_TRUE(world.open_view());
    EXPECT_EQ(world.view_why(), kBlank);
    // Each picture that cannot be taken is noted with its place among the step's pictures.
    EXPECT_FALSE(world.still());
    EXPECT_FALSE(world.still());
    ASSERT_EQ(world.missed_pictures.size(), 2u);
    EXPECT_EQ(world.missed_pictures[1].picture, 1u);
    EXPECT_EQ(world.missed_pictures[1].why, kBlank);
    // The step's pictures: none taken, so one more still is tried, and all three are missed.
    const StepPictures step = world.take_pictures();
    EXPECT_TRUE(step.taken.empty());
    ASSERT_EQ(step.missed.size(), 3u);
    EXPECT_EQ(step.missed[2].picture, 2u);
    EXPECT_TRUE(world.missed_pictures.empty());
    const StepPictures next = world.take_pictures();
    ASSERT_EQ(next.missed.size(), 1u);
    EXPECT_EQ(next.missed[0].picture, 0u) << "the next step counts its pictures from 0";
  }
  {
    FaultyMode mode("no-editor");
    World world = loaded("Faulty");
    const Status opened = world.open_view();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.message(), "the editor would not open: Faulty has no editor of its own");
    EXPECT_EQ(world.view_why(), "no view");
  }
  World empty(fixture("Gain"), std::nullopt, std::nullopt);
  const Status none = empty.open_view();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "the plug-in is not loaded");
}

// An editor that draws only after its repaint timer has run a while (about a second, more than
// the turn after opening) is pictured once it has drawn, not taken blank.
TEST(OpenView, APictureWaitsForTheEditorToDraw) {
  KORVEL_NEEDS_DISPLAY();
  FaultyMode mode("late-editor");
  World world = loaded("Faulty");
  ASSERT_TRUE(world.open_view());
  const auto picture = world.still();
  EXPECT_TRUE(picture) << (world.missed_pictures.empty() ? "" : world.missed_pictures[0].why);
  EXPECT_TRUE(world.missed_pictures.empty());
}

// An editor that has not drawn within the limit is not waited for again, until a picture of it
// succeeds: one that cannot be pictured costs the wait once.
TEST(EditorPictures, AnEditorThatNeverDrawsIsWaitedForOnce) {
  KORVEL_NEEDS_DISPLAY();
  for (const char* faulty_mode : {"", "blank-editor"}) {
    FaultyMode mode(faulty_mode);
    World world = loaded("Faulty");
    auto opened = open("korvel editor picture", *world.instance());
    ASSERT_TRUE(opened) << opened.message();
    Open& editor = **opened;
    const auto picture = drawn_jpeg(editor, 0);
    EXPECT_EQ(picture.ok(), *faulty_mode == '\0') << faulty_mode;
    EXPECT_EQ(editor.waits_to_draw, picture.ok()) << faulty_mode;
    if (!picture) {
      EXPECT_EQ(picture.message(), kBlank);
    }
    close(editor);
  }
}

TEST(OpenView, ReloadOpensTheEditorAgain) {
  KORVEL_NEEDS_DISPLAY();
  World world = loaded("Gain");
  ASSERT_TRUE(world.open_view());
  ASSERT_TRUE(world.reload());
  EXPECT_EQ(world.view_why(), "ok");
}

TEST(EditorPictures, NeedTheMainThreadAndAWindow) {
  KORVEL_NEEDS_DISPLAY();
  auto missing = view_jpeg("no such window");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "the editor's window was not found");

  World world = loaded("Gain");
  ASSERT_TRUE(world.open_view());
  std::string picture_message = "pictured";
  std::string open_message = "opened";
  std::thread([&] {
    auto picture = view_jpeg("anything");
    if (!picture) picture_message = picture.message();
    auto opened = open("off the main thread", *world.instance());
    if (!opened) open_message = opened.message();
  }).join();
  EXPECT_EQ(picture_message, "not the main thread");
  EXPECT_EQ(open_message, "the editor opens on the main thread");
}

}  // namespace
}  // namespace korvel::rig
