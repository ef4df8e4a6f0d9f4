// The DPF plug-ins as DPF builds them for LV2 (tests/plugins/dpf), through korvel's LV2 host: the
// Turtle DPF's generator wrote loads, the plug-ins process and keep their state, and DpfPan's
// editor, DPF's own X11 UI in a binary of its own, opens in korvel's window through suil.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "editor/display.h"
#include "host/lv2/adapter.h"
#include "host/run_loop.h"
#include "platform/window.h"

namespace korvel::host::lv2 {
namespace {

namespace fs = std::filesystem;

// Loads a bundle from the fixtures folder and creates the plug-in with this URI. A failure of
// either step is recorded with its message and returns null, so callers must assert the result
// before using it.
std::unique_ptr<Plugin> make(const std::string& bundle, const std::string& uri) {
  auto module = load_bundle(fs::path(KORVEL_FIXTURES) / bundle);
  EXPECT_TRUE(module.ok()) << module.message();
  if (!module) return nullptr;
  auto plugin = (*module)->create(uri);
  EXPECT_TRUE(plugin.ok()) << plugin.message();
  return plugin ? std::move(*plugin) : nullptr;
}

TEST(DpfLv2, DpfGainTrimsMutesAndKeepsItsState) {
  auto gain = make("DpfGain.lv2", "urn:korvel-tests:dpfgain");
  ASSERT_TRUE(gain);
  // Both keep an empty title unless the loop finds them, so the title assertions below must pass
  // before `mute.id` is used.
  ParamInfo trim, mute;
  for (const ParamInfo& p : gain->parameters()) {
    if (p.title == "Trim") trim = p;
    if (p.title == "Mute") mute = p;
  }
  ASSERT_EQ(trim.title, "Trim");
  ASSERT_EQ(mute.title, "Mute");
  EXPECT_EQ(mute.step_count, 1);
  auto processor = gain->start_processing(48000, 256);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const std::vector<float> in(256, 0.5f);
  std::vector<float> left(256), right(256);
  ASSERT_TRUE((*processor)->process(in, in, left, right, 256, {}, Transport{}));
  // -6 dB is a factor of about 0.501, so the 0.5 input should come out near 0.2506.
  EXPECT_NEAR(left[100], 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-3);  // its -6 dB default
  // Set while the processor is running: the next block gets no events of its own, yet must already
  // come out silent at the sample checked.
  gain->set_normalized(mute.id, 1.0);
  ASSERT_TRUE((*processor)->process(in, in, left, right, 256, {}, Transport{}));
  EXPECT_EQ(right[200], 0.0f);

  auto state = gain->state();
  ASSERT_TRUE(state.ok()) << state.message();
  // The first block was audible, so Mute starts off, and a 1.0 in this fresh instance has to come
  // from the restored state.
  auto other = make("DpfGain.lv2", "urn:korvel-tests:dpfgain");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->set_state(*state).ok());
  for (const ParamInfo& p : other->parameters()) {
    if (p.title == "Mute") {
      EXPECT_EQ(p.value, 1.0);
    }
  }
}

TEST(DpfLv2, DpfPansEditorOpensInKorvelsWindowAndGoesAgain) {
  KORVEL_NEEDS_DISPLAY();
  auto pan = make("DpfPan.lv2", "urn:korvel-tests:dpfpan");
  ASSERT_TRUE(pan);
  const std::string title = "DpfPan.lv2 editor";
  // Turned on before the window exists and off again ahead of the assertion, so a failed open does
  // not leave it set for later tests.
  platform::keep_window_pixels(platform::display_keeps_window_pixels());
  auto editor = pan->open_editor(title, {});
  platform::keep_window_pixels(false);
  ASSERT_TRUE(editor.ok()) << editor.message();
  // The run loop has to turn for a while so the editor can draw before its window is captured.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) pump(0.02);
  const auto size = (*editor)->size();
  EXPECT_GT(size.first, 0);
  EXPECT_GT(size.second, 0);
  const auto window = platform::window_titled(title);
  ASSERT_TRUE(window.has_value());
  auto picture = platform::capture_window(*window);
  ASSERT_TRUE(picture.ok()) << picture.message();
  std::set<std::uint32_t> colours;
  for (int y = 0; y < picture->height; y += 4)
    for (int x = 0; x < picture->width; x += 4) {
      // Rows are stepped by `bytes_per_row`, not width times samples, since a row may carry
      // padding.
      const auto* p = picture->pixels.data() + static_cast<std::size_t>(y) * picture->bytes_per_row +
                      static_cast<std::size_t>(x) * static_cast<std::size_t>(picture->samples_per_pixel);
      // Packs the first three samples into one key: 0x12, 0x34, 0x56 become 0x123456. A window of
      // one flat colour leaves a single key.
      colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  EXPECT_GE(colours.size(), 2u) << "DPF's editor drew into korvel's window";
  (*editor)->close();
  // Nothing pumps the run loop in between, so `close()` itself must have removed the window.
  EXPECT_FALSE(platform::window_titled(title).has_value());
  pan->end();
}

}  // namespace
}  // namespace korvel::host::lv2
