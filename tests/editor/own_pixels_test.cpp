// Windows that keep their own pixels: an editor under another window, or reaching past the
// screen's edge, is pictured whole and as it drew itself; without them it is pictured from the
// screen as before. Needs a display with the Composite extension (Xvfb has it by default).
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "display.h"
#include "platform/process_id.h"
#include "platform/window.h"
#include "rig/editor.h"
#include "rig/world.h"

#include "support/fixtures.h"

namespace korvel::rig {
namespace {

constexpr std::uint32_t kGainTitleBand = 0x2f6fd6;  // the Gain editor's top sixth

// Keeps the pixels of the windows made while it lives.
struct KeptPixels {
  explicit KeptPixels(bool keep) { platform::keep_window_pixels(keep); }
  ~KeptPixels() { platform::keep_window_pixels(false); }
};

std::uint32_t pixel_at(const platform::Capture& c, int x, int y) {
  const std::size_t at = static_cast<std::size_t>(y) * c.bytes_per_row +
                         static_cast<std::size_t>(x) * static_cast<std::size_t>(c.samples_per_pixel);
  return (std::uint32_t{c.pixels[at]} << 16) | (std::uint32_t{c.pixels[at + 1]} << 8) | c.pixels[at + 2];
}

platform::WindowId shown_window(const std::string& title, int width, int height) {
  platform::WindowSpec spec;
  spec.title = title;
  spec.width = width;
  spec.height = height;
  auto made = platform::make_window(spec);
  EXPECT_TRUE(made) << made.message();
  platform::show_window(*made);
  turn(0.2);
  return *made;
}

TEST(OwnPixels, TheDisplayUnderTestKeepsThem) {
  KORVEL_NEEDS_DISPLAY();
  EXPECT_TRUE(platform::display_keeps_window_pixels())
      << "the editor tests run on an X display with the Composite extension (Xvfb has it by default)";
}

// The Gain editor, then a black window of its size over it (both are centred): the picture is
// of the editor when it keeps its pixels, and of the black window over it when it does not.
TEST(OwnPixels, AnEditorUnderAnotherWindowIsPicturedAsItDrewItself) {
  KORVEL_NEEDS_DISPLAY();
  for (const bool keep : {true, false}) {
    const KeptPixels kept(keep);
    World world(::korvel::testing::fixture("Gain"), std::nullopt, std::nullopt);
    ASSERT_TRUE(world.load());
    ASSERT_TRUE(world.open_view());
    const auto editor = platform::window_titled(fmt::format("korvel-verify-{}", platform::process_id()));
    ASSERT_TRUE(editor);
    const auto [width, height] = platform::window_size(*editor);
    auto before = platform::capture_window(*editor);
    ASSERT_TRUE(before) << before.message();
    ASSERT_EQ(pixel_at(*before, width / 2, 2), kGainTitleBand) << "keep " << keep;

    const platform::WindowId cover = shown_window("cover", width, height);
    auto covered = platform::capture_window(*editor);
    ASSERT_TRUE(covered) << covered.message();
    EXPECT_EQ(covered->width, width);
    EXPECT_EQ(pixel_at(*covered, width / 2, 2), keep ? kGainTitleBand : 0x000000) << "keep " << keep;
    platform::destroy_window(cover);
  }
}

TEST(OwnPixels, AWindowPastTheScreensEdgeIsPicturedWhole) {
  KORVEL_NEEDS_DISPLAY();
  constexpr int kWide = 4000;  // wider than any test screen; it is shown from the left edge
  for (const bool keep : {true, false}) {
    const KeptPixels kept(keep);
    const platform::WindowId wide = shown_window("wide", kWide, 120);
    auto picture = platform::capture_window(wide);
    ASSERT_TRUE(picture) << picture.message();
    EXPECT_EQ(picture->height, 120);
    if (keep) {
      EXPECT_EQ(picture->width, kWide);
    } else {
      EXPECT_LT(picture->width, kWide);
    }
    EXPECT_EQ(picture->pixels.size(), picture->bytes_per_row * 120);
    platform::destroy_window(wide);
  }
}

}  // namespace
}  // namespace korvel::rig
