// An LV2 plug-in's X11 UI embedded through suil in korvel's window, in a real X display: Gain.lv2's
// UI draws there on the run loop, is told the control ports and writes one back, and goes again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "editor/display.h"
#include "host/lv2/adapter.h"
#include "host/run_loop.h"
#include "lv2/lv2_support.h"
#include "platform/window.h"
#include "support/window_colours.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

using namespace testing;

void pump_for(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) pump(0.02);
}

// The UI's picture holds at least four colours: it drew into korvel's window.
void expect_drawn(platform::WindowId window) {
  auto picture = platform::capture_window(window);
  ASSERT_TRUE(picture.ok()) << picture.message();
  EXPECT_GE(::korvel::testing::colours_in(*picture), 4u) << "the UI drew into korvel's window";
}

TEST(Lv2Ui, TheFixturesUisDrawInKorvelsWindowAndGoAgain) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    const char* bundle;
    const char* uri;
    std::pair<int, int> size;  // as the UI asked through ui:resize
  };
  for (const Case& c : {Case{"Gain.lv2", kGainUri, {400, 240}}, Case{"Synth.lv2", kSynthUri, {480, 260}},
                        Case{"Faulty.lv2", "https://korvel.dev/plugins/faulty", {320, 200}},
                        Case{"Multi.lv2", "https://korvel.dev/plugins/multi#gain-12", {400, 240}}}) {
    SCOPED_TRACE(c.bundle);
    auto plugin = make(fixture(c.bundle), c.uri);
    ASSERT_TRUE(plugin);
    const std::string title = std::string(c.bundle) + " editor";
    bool asked_to_close = false;
    platform::keep_window_pixels(platform::display_keeps_window_pixels());  // whatever lies over it
    auto editor = plugin->open_editor(title, [&] { asked_to_close = true; });
    platform::keep_window_pixels(false);
    ASSERT_TRUE(editor.ok()) << editor.message();
    EXPECT_EQ((*editor)->size(), c.size);
    Ui* ui = static_cast<Lv2Plugin&>(*plugin).ui();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(platform::window_titled(title), ui->window());
    pump_for(0.3);
    expect_drawn(ui->window());

    platform::ask_window_to_close(ui->window());
    pump_for(0.1);
    EXPECT_TRUE(asked_to_close);
    EXPECT_NE(static_cast<Lv2Plugin&>(*plugin).ui(), nullptr);  // asking never closes it

    (*editor)->close();
    EXPECT_EQ(static_cast<Lv2Plugin&>(*plugin).ui(), nullptr);
    EXPECT_EQ((*editor)->size(), (std::pair<int, int>{0, 0}));
    EXPECT_FALSE(platform::window_titled(title).has_value());
    EXPECT_TRUE(plugin->state().ok());  // the plug-in goes on
  }
}

TEST(Lv2Ui, AUisCodeStaysLoadedOnceItClosesAsThePluginsDoes) {
  // a library a UI brings in may not survive being unloaded and loaded again (GLib's types), so the
  // UI's binary stays mapped once its editor closed, ready for the next
  KORVEL_NEEDS_DISPLAY();
  const auto mapped = [] {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("/Gain.lv2/GainUI.so") != std::string::npos;
  };
  auto plugin = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(plugin);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto editor = plugin->open_editor("Gain.lv2 again", [] {});
    ASSERT_TRUE(editor.ok()) << editor.message();
    pump_for(0.1);
    (*editor)->close();
    EXPECT_TRUE(mapped());
  }
}

TEST(Lv2Ui, TheUiIsToldThePortsAndWhatItWritesReachesThePlugin) {
  KORVEL_NEEDS_DISPLAY();
  auto plugin = make(fixture("Gain.lv2"), kGainUri);
  ASSERT_TRUE(plugin);
  auto editor = plugin->open_editor("Gain.lv2 ports", {});
  ASSERT_TRUE(editor.ok()) << editor.message();
  // told Mode is Invert, Gain's UI writes Mix 50 %, which becomes the host's value
  EXPECT_NEAR(param(*plugin, "Mix").value, 1.0, 1e-6);
  plugin->set_normalized(param(*plugin, "Mode").id, 1.0);
  pump_for(0.1);
  EXPECT_NEAR(param(*plugin, "Mix").value, 0.5, 1e-6);
  // it wrote inside a gesture of its own (ui:touch), begun and ended
  const Ui* ui = static_cast<Lv2Plugin&>(*plugin).ui();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->gestures(), 1u);
  EXPECT_TRUE(ui->touching().empty());
  // processing at another rate makes the plug-in anew: its UI goes and comes back for it
  auto processor = plugin->start_processing(96000, 256);
  ASSERT_TRUE(processor.ok()) << processor.message();
  ASSERT_NE(static_cast<Lv2Plugin&>(*plugin).ui(), nullptr);
  EXPECT_EQ((*editor)->size(), (std::pair<int, int>{400, 240}));
  EXPECT_TRUE(platform::window_titled("Gain.lv2 ports").has_value());
  pump_for(0.05);
  // the plug-in ending closes its UI first; the editor the rig holds is left alone
  plugin->end();
  EXPECT_EQ((*editor)->size(), (std::pair<int, int>{0, 0}));
  EXPECT_FALSE(platform::window_titled("Gain.lv2 ports").has_value());
}

TEST(Lv2Ui, APluginWithoutAnX11UiSaysSoInOneLine) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    std::filesystem::path bundle;
    std::string uri, message;
  };
  const Case cases[] = {
      {example("eg-amp.lv2"), kAmpUri, "Simple Amplifier has no editor of its own"},
      // eg-sampler's UI is a Gtk one, which does not embed in an X11 window as it is
      {example("eg-sampler.lv2"), "http://lv2plug.in/plugins/eg-sampler", "Exampler's editor does not draw in a X11 window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto plugin = make(c.bundle, c.uri);
    ASSERT_TRUE(plugin);
    auto editor = plugin->open_editor("no editor", {});
    ASSERT_FALSE(editor.ok());
    EXPECT_EQ(editor.message(), c.message);
    EXPECT_FALSE(platform::window_titled("no editor").has_value());
  }
}

TEST(Lv2Ui, AUiThatWillNotInstantiateIsOneLineAndLeavesNoWindow) {
  KORVEL_NEEDS_DISPLAY();
  ::korvel::testing::TempFolder dir;
  const std::string uri = "https://korvel.dev/plugins/lv2-faults#ui-refused";
  const std::string turtle = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n" +
                             describe(uri, "Faults.so", "; ui:ui <" + uri + "-ui>") + "<" + uri +
                             "-ui> a ui:X11UI ; lv2:binary <Faults.so> .\n";
  auto plugin = make(bundle(dir.path(), "Refused.lv2", {{"manifest.ttl", turtle}}), uri);
  ASSERT_TRUE(plugin);
  auto editor = plugin->open_editor("refused editor", {});
  ASSERT_FALSE(editor.ok());
  EXPECT_EQ(editor.message(), "its editor would not be made");
  EXPECT_FALSE(platform::window_titled("refused editor").has_value());
  EXPECT_EQ(static_cast<Lv2Plugin&>(*plugin).ui(), nullptr);
  auto processor = plugin->start_processing(48000, 64);  // the plug-in goes on
  ASSERT_TRUE(processor.ok());
  EXPECT_FLOAT_EQ(block(**processor, 64, 0.2f).left[5], 0.2f);
}

}  // namespace
}  // namespace korvel::host::lv2
