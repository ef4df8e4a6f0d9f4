// An LV2 plug-in's X11 UI embedded through suil in korvel's window, in a real X display: Gain.lv2's
// UI draws there on the run loop, is told the control ports and writes one back, and goes again. A
// Gtk UI (Debian's eg-scope and eg-sampler) shows in a Gtk 2 window of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "editor/display.h"
#include "host/lv2/adapter.h"
#include "host/run_loop.h"
#include "lv2/lv2_support.h"
#include "integration/korvel_run.h"
#include "platform/toolkit.h"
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

// The open editor of `plugin`: its window is the one titled `title`, the UI drew in it, and asking
// it to close reaches the host (`asked_to_close`) without closing it.
void expect_shown_and_kept_when_asked(Plugin& plugin, const std::string& title, const bool& asked_to_close) {
  Ui* ui = static_cast<Lv2Plugin&>(plugin).ui();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(platform::window_titled(title), ui->window());
  pump_for(0.3);
  expect_drawn(ui->window());
  platform::ask_window_to_close(ui->window());
  pump_for(0.1);
  EXPECT_TRUE(asked_to_close);
  EXPECT_NE(static_cast<Lv2Plugin&>(plugin).ui(), nullptr);  // asking never closes it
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
    expect_shown_and_kept_when_asked(*plugin, title, asked_to_close);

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

TEST(Lv2Ui, APluginWithoutAUiKorvelShowsSaysSoInOneLine) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    std::filesystem::path bundle;
    std::string uri, message;
  };
  // a UI of macOS's, which neither X11 nor a Gtk window on Linux shows, and a Qt 5 one, which korvel
  // does not show (suil wraps it into a Gtk window only beside a Qt application of the host's)
  ::korvel::testing::TempFolder dir;
  // (a plug-in of Faults.so for each, as one process holds one plug-in of a URI)
  const auto with_ui = [&](const std::string& name, const std::string& uri, const std::string& type,
                           const std::string& ports) {
    const std::string turtle = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n" +
                               describe(uri, "Faults.so", "; ui:ui <" + uri + "-ui>", ports) + "<" + uri + "-ui> a " +
                               type + " ; lv2:binary <Faults.so> .\n";
    return bundle(dir.path(), name, {{"manifest.ttl", turtle}});
  };
  const std::string refused = std::string(kFaults) + "#ui-refused", divides = std::string(kFaults) + "#divides";
  const Case cases[] = {
      {example("eg-amp.lv2"), kAmpUri, "Simple Amplifier has no editor of its own"},
      {with_ui("Cocoa.lv2", refused, "ui:CocoaUI", kPassPorts), refused, "Fault's editor does not draw in a X11 window"},
      {with_ui("Qt5.lv2", divides, "ui:Qt5UI", std::string(kPassPorts) + control_port(true, 2, "level", "Level", "")),
       divides, "Fault's editor is a Qt 5 UI, which korvel does not show"},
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

// Debian's eg-scope and eg-sampler have Gtk 2 UIs only (ui:GtkUI): each is its widget in a top-level
// Gtk 2 window, as a host whose windows are Gtk's shows it, and that window is the editor's in
// everything that reads it (found by title, pictured, sized); it closes and opens again.
TEST(Lv2Ui, DebiansGtkUisShowInAGtk2WindowAndGoAgain) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    const char* bundle;
    const char* uri;
  };
  for (const Case& c : {Case{"eg-scope.lv2", "http://lv2plug.in/plugins/eg-scope#Mono"},
                        Case{"eg-sampler.lv2", "http://lv2plug.in/plugins/eg-sampler"}}) {
    SCOPED_TRACE(c.bundle);
    auto plugin = make(example(c.bundle), c.uri);
    ASSERT_TRUE(plugin);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const std::string title = std::string(c.bundle) + " Gtk editor";
      bool asked_to_close = false;
      platform::keep_window_pixels(platform::display_keeps_window_pixels());
      auto editor = plugin->open_editor(title, [&] { asked_to_close = true; });
      platform::keep_window_pixels(false);
      ASSERT_TRUE(editor.ok()) << editor.message();
      expect_shown_and_kept_when_asked(*plugin, title, asked_to_close);
      const auto size = (*editor)->size();
      EXPECT_GT(size.first, 20);
      EXPECT_GT(size.second, 20);

      (*editor)->close();
      EXPECT_EQ((*editor)->size(), (std::pair<int, int>{0, 0}));
      EXPECT_FALSE(platform::window_titled(title).has_value());
      pump_for(0.05);
    }
    EXPECT_TRUE(plugin->state().ok());  // the plug-in goes on
  }
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("libgtk-x11-2.0.so"), std::string::npos);
  EXPECT_EQ(text.find("libgtk-3.so"), std::string::npos);
}

// A Gtk UI that this process cannot show is one line, and leaves no window: no Gtk 2 on the machine
// (its library named as one that is not there), or a Gtk 3 the process holds already.
TEST(Lv2Ui, AGtkUiWithoutAGtk2ToShowItIsOneLine) {
  KORVEL_NEEDS_DISPLAY();
  ::korvel::testing::ScopedEnv absent("KORVEL_VERIFY_GTK2_LIBRARY", "libgtk-x11-absent.so.0");
  auto plugin = make(example("eg-scope.lv2"), "http://lv2plug.in/plugins/eg-scope#Mono");
  ASSERT_TRUE(plugin);
  auto editor = plugin->open_editor("no Gtk", {});
  ASSERT_FALSE(editor.ok());
  EXPECT_EQ(editor.message(),
            "Example Scope (Mono)'s editor is a Gtk UI, and this machine has no Gtk 2 (libgtk-x11-absent.so.0) to show it");
  EXPECT_FALSE(platform::window_titled("no Gtk").has_value());
  EXPECT_EQ(static_cast<Lv2Plugin&>(*plugin).ui(), nullptr);
}

TEST(Lv2Ui, AGtkUiBesideTheGtk3ThisProcessHoldsIsOneLine) {
  KORVEL_NEEDS_DISPLAY();
  ASSERT_TRUE(platform::start_toolkit(platform::Toolkit::gtk3).ok());
  auto plugin = make(example("eg-sampler.lv2"), "http://lv2plug.in/plugins/eg-sampler");
  ASSERT_TRUE(plugin);
  auto editor = plugin->open_editor("beside Gtk 3", {});
  ASSERT_FALSE(editor.ok());
  EXPECT_EQ(editor.message(), "Exampler's editor is a Gtk UI, and Gtk 2 cannot show it beside the Gtk 3 this process holds");
  EXPECT_FALSE(platform::window_titled("beside Gtk 3").has_value());
}

// korvel's own Gtk UI (GtkUi.so) for "#divides", told in its Turtle to be a Gtk 2 UI or a Gtk 3 UI,
// each in a test process of its own: it opens in a window of that Gtk, which takes its widget's size
// and draws; it is told its level and what it writes back is the host's value; its own cleanup,
// which destroys its widget, finds the widget whole; it opens again.
struct GtkCase {
  const char* type;     // in Turtle
  const char* library;  // the Gtk that shows it
};

void PrintTo(const GtkCase& c, std::ostream* out) { *out << c.type; }

class Lv2GtkUi : public ::testing::TestWithParam<GtkCase> {};

TEST_P(Lv2GtkUi, ShowsInItsGtksWindowHearsThePluginAndGoesWhole) {
  KORVEL_NEEDS_DISPLAY();
  const GtkCase& c = GetParam();
  ::korvel::testing::TempFolder dir;
  const std::string uri = std::string(kFaults) + "#divides";
  const std::string turtle = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n" +
                             describe(uri, "Faults.so", "; ui:ui <" + std::string(kFaults) + "#gtk-ui>",
                                      std::string(kPassPorts) + control_port(true, 2, "level", "Level",
                                                                             "; lv2:minimum 0.0 ; lv2:maximum 1.0 ; lv2:default 0.0")) +
                             "<" + kFaults + "#gtk-ui> a " + c.type + " ; ui:binary <GtkUi.so> .\n";
  const auto path = bundle(dir.path(), "GtkUi.lv2", {{"manifest.ttl", turtle}});
  std::filesystem::copy_file(std::filesystem::path(KORVEL_LV2_FAULTS) / "GtkUi.so", path / "GtkUi.so");
  auto plugin = make(path, uri);
  ASSERT_TRUE(plugin);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    plugin->set_normalized(param(*plugin, "Level").id, 0.0);
    platform::keep_window_pixels(platform::display_keeps_window_pixels());
    auto editor = plugin->open_editor("korvel's Gtk UI", {});
    platform::keep_window_pixels(false);
    ASSERT_TRUE(editor.ok()) << editor.message();
    const Ui* ui = static_cast<Lv2Plugin&>(*plugin).ui();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(platform::window_titled("korvel's Gtk UI"), ui->window());
    pump_for(0.3);
    EXPECT_EQ((*editor)->size(), (std::pair<int, int>{260, 90}));
    expect_drawn(ui->window());
    EXPECT_NEAR(param(*plugin, "Level").value, 0.25, 1e-6);  // what it wrote when told its level
    (*editor)->close();
    EXPECT_FALSE(platform::window_titled("korvel's Gtk UI").has_value());
  }
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(c.library), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Gtk, Lv2GtkUi,
                         ::testing::Values(GtkCase{"ui:GtkUI", "libgtk-x11-2.0.so.0"}, GtkCase{"ui:Gtk3UI", "libgtk-3.so.0"}),
                         [](const ::testing::TestParamInfo<GtkCase>& info) {
                           return std::string(info.index == 0 ? "Gtk2" : "Gtk3");
                         });

// Tier 1's editor scenario on eg-scope: 80 openings and closings of its Gtk 2 window, without a
// leak; on a machine without Gtk 2 it fails with the line.
TEST(Lv2Ui, TierOnesEditorScenarioOpensAndClosesEgScopesGtkUi) {
  KORVEL_NEEDS_DISPLAY();
  const auto shown = ::korvel::testing::check(example("eg-scope.lv2"), {"editor-open-and-close"});
  EXPECT_EQ(shown.run.status, 0) << shown.run.out << shown.run.err;
  EXPECT_THAT(shown.run.out, ::testing::HasSubstr("  pass  editor open and close     "));
  const auto absent = ::korvel::testing::check(example("eg-scope.lv2"), {"editor-open-and-close"}, {},
                                               {{"KORVEL_VERIFY_GTK2_LIBRARY", "libgtk-x11-absent.so.0"}});
  EXPECT_EQ(absent.run.status, 1) << absent.run.out << absent.run.err;
  EXPECT_THAT(absent.run.out, ::testing::HasSubstr("is a Gtk UI, and this machine has no Gtk 2 (libgtk-x11-absent.so.0) to show it"));
}

}  // namespace
}  // namespace korvel::host::lv2
