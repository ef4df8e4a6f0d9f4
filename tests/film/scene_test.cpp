// Scene layout rules: the text helpers, limits read from step texts, and what a frame shows where.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "film/scene.h"
#include "rig/jpeg.h"

namespace korvel::film {
namespace {

using Lines = std::vector<std::string>;

std::uint32_t opaque(Colour c) { return 0xFF000000u | (c & 0xFFFFFF); }

TEST(Wrap, BreaksAtWhiteSpaceAndCutsLongWords) {
  struct Case {
    std::string text;
    std::size_t width;
    Lines want;
  };
  const std::string word100(100, 'x');
  const Case cases[] = {
      {"", 44, {}},
      {" \t\n ", 44, {}},
      {"one two three", 7, {"one two", "three"}},
      {"one  two\tthree", 20, {"one two three"}},
      {word100, 44, {std::string(44, 'x'), std::string(44, 'x'), std::string(12, 'x')}},
      {"ab " + std::string(10, 'y') + " cd", 4, {"ab", "yyyy", "yyyy", "yy", "cd"}},
      {"abc defg", 8, {"abc defg"}},
      {"abc defgh", 8, {"abc", "defgh"}},
      // Widths count characters, not bytes.
      {std::string("\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9"), 5, {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9"}},
  };
  for (const Case& k : cases) EXPECT_EQ(wrap(k.text, k.width), k.want) << k.text;
}

TEST(Clip, KeepsAtMostMaxLinesAndMarksTheCut) {
  EXPECT_EQ(clip({"a", "b"}, 2, 54), (Lines{"a", "b"}));
  EXPECT_EQ(clip({"first", "short", "third"}, 2, 54), (Lines{"first", "short…"}));
  const std::string long_line(60, 'z');
  EXPECT_EQ(clip({"first", long_line, "third"}, 2, 54), (Lines{"first", std::string(53, 'z') + "…"}));
  EXPECT_EQ(clip({"a", "b"}, 1, 1), (Lines{"…"}));
}

TEST(Upto, ShowsAShareOfThePointsAndAtLeastTheFirstSegment) {
  std::vector<Point> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({static_cast<float>(i), 0});
  struct Case {
    std::size_t n;
    float share;
    std::size_t want;
  };
  const Case cases[] = {{10, 0, 2}, {10, -1, 2}, {10, 0.5f, 5}, {10, 0.51f, 6}, {10, 1, 10},
                        {10, 7, 10}, {1, 0, 1},  {1, 1, 1},     {0, 1, 0}};
  for (const Case& k : cases) {
    const std::vector<Point> pts(ten.begin(), ten.begin() + static_cast<std::ptrdiff_t>(k.n));
    EXPECT_EQ(upto(pts, k.share).size(), k.want) << k.n << " " << k.share;
  }
}

Cue cue(std::string text, std::optional<bool> ok = true) {
  Cue c;
  c.keyword = "Then";
  c.text = std::move(text);
  c.ok = ok;
  c.evidence = "a note";
  return c;
}

TEST(LimitIn, ReadsTheNumberAfterTheNeedleInTheFirstStepThatHasOne) {
  const std::vector<Cue> cues = {cue("the cost is less than 25% of real time"), cue("the cost is less than -1.5 %"),
                                 cue("the cost is less than 30 %")};
  EXPECT_EQ(limit_in(cues, "less than"), -1.5);
  EXPECT_EQ(limit_in({cue("the output is louder than -80 dB")}, "louder than"), -80);
  EXPECT_EQ(limit_in({cue("the output is louder than  12.5")}, "louder than"), 12.5);
  EXPECT_FALSE(limit_in({cue("the output is louder than")}, "louder than"));
  EXPECT_FALSE(limit_in({cue("the output is louder than loud")}, "louder than"));
  EXPECT_FALSE(limit_in({}, "louder than"));
}

TEST(Failed, LooksOnlyAtStepsUpToTheLastIndex) {
  const std::vector<Cue> cues = {cue("cost less than 25 %", true), cue("took longer than 50 %", false),
                                 cue("cost less than 25 % again", false)};
  EXPECT_FALSE(failed(cues, 0, "cost less than"));
  EXPECT_TRUE(failed(cues, 1, "took longer than"));
  EXPECT_FALSE(failed(cues, 1, "cost less than"));
  EXPECT_TRUE(failed(cues, 2, "cost less than"));
  EXPECT_FALSE(failed(cues, 9, "quieter than"));
}

// Scene pixels: the dots of the step list sit at (48, K − 5); with a one-line name K starts at 163.
struct SceneFixture : ::testing::Test {
  Canvas canvas;
  Json journal = Json{{"bundle", "/x/Gain.vst3"}, {"tool", "korvel"}, {"version", "0.2.0"}, {"tier", 1}};
  Scen scen;
  std::vector<bool> verdicts{true};

  void SetUp() override {
    scen.feature = "scan and load";
    scen.name = "Audio goes through it";
    scen.ok = false;
    scen.cues = {cue("the plug-in is loaded", true), cue("no block was refused", false), cue("later", std::nullopt)};
  }
  void draw(std::optional<std::size_t> step, bool revealed, bool final = false, float progress = 1) {
    Scene s;
    s.scenario = &scen;
    s.step = step;
    s.count = 1;
    s.revealed = revealed;
    s.final = final;
    s.progress = progress;
    draw_scene(canvas, journal, verdicts, s);
  }
  std::uint32_t dot(float K) { return canvas.pixel(48, static_cast<int>(K - 5)); }
};

TEST_F(SceneFixture, AnOpeningFrameListsEveryStepUnreachedAndLeavesTheRightPanelEmpty) {
  draw(std::nullopt, false);
  EXPECT_EQ(dot(163), opaque(palette::edge));
  EXPECT_EQ(dot(163 + 17 + 8), opaque(palette::edge));
  EXPECT_EQ(canvas.pixel(900, 300), opaque(palette::background));
  EXPECT_EQ(canvas.pixel(30, 68), opaque(palette::current)) << "the strip marks the current scenario";
}

TEST_F(SceneFixture, StepDotsFollowReachAndVerdict) {
  // Step 1 being shown, not yet judged: step 0 passed (one evidence line), step 1 pending in current colour.
  draw(1, false);
  EXPECT_EQ(dot(163), opaque(palette::ok));
  const float K1 = 163 + 17 + 16 + 8;
  EXPECT_EQ(dot(K1), opaque(palette::current));
  // Revealed: step 1 failed.
  draw(1, true);
  EXPECT_EQ(dot(K1), opaque(palette::bad));
  // Final frame: the step that was not run is reached and drawn in edge colour; the verdict is shown.
  draw(2, true, true);
  EXPECT_EQ(dot(163), opaque(palette::ok));
  EXPECT_EQ(dot(K1), opaque(palette::bad));
}

std::string solid_jpeg(std::uint8_t r) {
  std::vector<std::uint8_t> rgb(64 * 36 * 3, r);
  return rig::encode_jpeg(rgb, 64, 36, 90).value();
}

TEST_F(SceneFixture, TheRightPanelShowsTheEditorGraphsOrBoth) {
  scen.cues = {cue("the plug-in is loaded", true), cue("rendered", true), cue("memory", true)};
  scen.ok = true;
  scen.cues[0].frames = {solid_jpeg(240)};
  // Without data: the editor in the tall panel (bottom border on row 513).
  draw(0, true);
  EXPECT_EQ(canvas.pixel(800, 513), opaque(palette::edge));
  EXPECT_NE(canvas.pixel(594 + 329, 300) & 0xFF, palette::panel & 0xFF) << "the picture is drawn";
  // With a render item: the picture in the 400-high panel and the tiles at the bottom of the left panel.
  scen.cues[1].data = {Json{{"kind", "render"}, {"cost", {1, 2, 3}}, {"peak", {-12, -12}}, {"wave", {-0.2, 0.2}}}};
  draw(1, true);
  EXPECT_EQ(canvas.pixel(800, 483), opaque(palette::edge));
  EXPECT_EQ(canvas.pixel(40, 540), opaque(palette::edge)) << "the CPU tile's top-left corner";
  // A memory item anywhere up to the step: graphs only, even with editor frames.
  scen.cues[2].data = {Json{{"kind", "memory"}, {"mb", {10, 11}}, {"base", 10}}};
  draw(2, true);
  EXPECT_EQ(canvas.pixel(590, 84), opaque(palette::edge)) << "the memory tile's corner";
  EXPECT_EQ(canvas.pixel(800, 483), opaque(palette::panel)) << "no picture panel";
}

}  // namespace
}  // namespace korvel::film
