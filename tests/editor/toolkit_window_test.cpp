// A toolkit's top-level window (Gtk 2 and Gtk 3, each in a test process of its own, as one
// process holds one of them): a widget of the toolkit's own drawn in it and pictured through the X11
// layer, its size followed from the widget, the close button, and the widget kept whole once the
// window goes; the other Gtk is then refused in one line.
#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "display.h"
#include "host/run_loop.h"
#include "platform/toolkit.h"
#include "platform/window.h"
#include "support/window_colours.h"

namespace korvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(library) != std::string::npos;
}

// Turns the run loop until `done` holds, for two seconds at most.
template <typename F>
bool turn_until(F done) {
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (!done() && Clock::now() < until) host::pump(0.02);
  return done();
}

struct Case {
  Toolkit toolkit;
  const char* library, *other_library;
  const char* refused;  // starting the other one after it
};

void PrintTo(const Case& c, std::ostream* out) { *out << toolkit_name(c.toolkit); }

class ToolkitEditorWindow : public ::testing::TestWithParam<Case> {};

TEST_P(ToolkitEditorWindow, HoldsAWidgetThatDrawsFollowsItsSizeAndLetsItGoWhole) {
  KORVEL_NEEDS_DISPLAY();
  const Case& c = GetParam();
  ASSERT_TRUE(start_toolkit(c.toolkit).ok());
  EXPECT_TRUE(mapped(c.library));
  EXPECT_FALSE(mapped(c.other_library));

  using LabelNew = void* (*)(const char*);
  using SizeRequest = void (*)(void*, int, int);
  const auto label_new = reinterpret_cast<LabelNew>(::dlsym(RTLD_DEFAULT, "gtk_label_new"));
  const auto size_request = reinterpret_cast<SizeRequest>(::dlsym(RTLD_DEFAULT, "gtk_widget_set_size_request"));
  ASSERT_NE(label_new, nullptr);
  ASSERT_NE(size_request, nullptr);
  void* label = label_new("korvel draws here");
  size_request(label, 240, 120);
  hold_toolkit_widget(label);

  keep_window_pixels(display_keeps_window_pixels());
  WindowSpec spec;
  spec.title = "toolkit window";
  spec.resizable = false;
  bool asked = false;
  auto window = make_toolkit_window(spec, label, [&] { asked = true; });
  keep_window_pixels(false);
  ASSERT_TRUE(window.ok()) << window.message();
  EXPECT_EQ(window_titled("toolkit window"), *window);
  EXPECT_TRUE(turn_until([&] { return window_size(*window) == std::pair<int, int>{240, 120}; }))
      << window_size(*window).first << " by " << window_size(*window).second;

  // a new size is the widget's, and the window takes it
  set_window_size(*window, 300, 150);
  EXPECT_TRUE(turn_until([&] { return window_size(*window) == std::pair<int, int>{300, 150}; }))
      << window_size(*window).first << " by " << window_size(*window).second;
  host::pump(0.2);
  auto picture = capture_window(*window);
  ASSERT_TRUE(picture.ok()) << picture.message();
  EXPECT_EQ(picture->width, 300);
  EXPECT_GE(::korvel::testing::colours_in(*picture), 3u) << "the label's text was drawn";

  ask_window_to_close(*window);
  EXPECT_TRUE(turn_until([&] { return asked; }));
  EXPECT_EQ(window_titled("toolkit window"), *window);  // asking never closes it

  destroy_window(*window);
  EXPECT_FALSE(window_titled("toolkit window").has_value());
  EXPECT_EQ(window_size(*window), (std::pair<int, int>{0, 0}));
  // the widget left it whole: another window holds it
  spec.title = "toolkit window again";
  auto again = make_toolkit_window(spec, label, {});
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_TRUE(turn_until([&] { return window_size(*again) == std::pair<int, int>{300, 150}; }));
  destroy_window(*again);
  drop_toolkit_widget(label);

  const Toolkit other = c.toolkit == Toolkit::gtk2 ? Toolkit::gtk3 : Toolkit::gtk2;
  const Status refused = start_toolkit(other);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), c.refused);
  EXPECT_FALSE(mapped(c.other_library));
  EXPECT_TRUE(start_toolkit(c.toolkit).ok());  // its own stays
}

INSTANTIATE_TEST_SUITE_P(Gtk, ToolkitEditorWindow,
                         ::testing::Values(Case{Toolkit::gtk2, "libgtk-x11-2.0.so.0", "libgtk-3.so.0",
                                                "Gtk 3 cannot show it beside the Gtk 2 this process holds"},
                                           Case{Toolkit::gtk3, "libgtk-3.so.0", "libgtk-x11-2.0.so.0",
                                                "Gtk 2 cannot show it beside the Gtk 3 this process holds"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.toolkit == Toolkit::gtk2 ? "Gtk2" : "Gtk3");
                         });

}  // namespace
}  // namespace korvel::platform

// What Gtk, its fonts, GLib and the accessibility bus Gtk 3 reaches over D-Bus keep for the life of the
// process once started is theirs, not korvel's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-x11-2.0.so\nleak:libgdk-x11-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libfontconfig.so\n"
         "leak:libpango\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libdbus-1.so\nleak:libatk\n";
}
