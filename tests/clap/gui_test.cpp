// A CLAP plug-in's editor embedded in korvel's window, in a real X display: the fixtures' editors
// open, draw on the shared run loop and go again; Sketch (sketch_support.h) shows the order
// of the calls, each way an editor fails to open, the editor's resize requests, the window's new
// sizes adjusted and set, and the close button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "clap/sketch_support.h"
#include "editor/display.h"
#include "host/clap/adapter.h"
#include "host/clap/instance.h"
#include "host/clap/proc.h"
#include "host/run_loop.h"
#include "host/window_hooks.h"
#include "platform/window.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

namespace fs = std::filesystem;

void pump_for(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) pump(0.02);
}

TEST(ClapGui, TheFixturesEditorsDrawInKorvelsWindowOnTheRunLoopAndGoAgain) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    const char* file;
    const char* id;
    std::pair<int, int> size;
  };
  for (const Case& c : {Case{"Gain.clap", "dev.korvel.gain", {400, 240}}, Case{"Synth.clap", "dev.korvel.synth", {480, 260}}}) {
    SCOPED_TRACE(c.file);
    const std::string title = std::string(c.file) + " editor";
    auto module = load_clap(fs::path(KORVEL_FIXTURES) / c.file);
    ASSERT_TRUE(module.ok()) << module.message();
    auto instance = ClapInstance::create(*module, c.id);
    ASSERT_TRUE(instance.ok()) << instance.message();
    ClapInstance& plugin = **instance;

    platform::keep_window_pixels(platform::display_keeps_window_pixels());  // whatever lies over it
    ASSERT_TRUE(plugin.open_editor(title).ok());
    platform::keep_window_pixels(false);
    EXPECT_EQ(plugin.editor_size(), c.size);
    EXPECT_EQ(platform::window_titled(title), plugin.editor_window());
    EXPECT_EQ(plugin.host().timers(), 1u);  // the repaint timer; its display connection is watched too
    EXPECT_TRUE(plugin.open_editor(title).ok());  // open already: the same window
    pump_for(0.3);

    auto picture = platform::capture_window(plugin.editor_window());
    ASSERT_TRUE(picture.ok()) << picture.message();
    std::set<std::uint32_t> colours;
    for (int y = 0; y < picture->height; y += 4) {
      for (int x = 0; x < picture->width; x += 4) {
        const auto* p = picture->pixels.data() + static_cast<std::size_t>(y) * picture->bytes_per_row +
                        static_cast<std::size_t>(x) * static_cast<std::size_t>(picture->samples_per_pixel);
        colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
      }
    }
    EXPECT_GE(colours.size(), 4u) << "the editor drew into korvel's window";

    plugin.close_editor();
    EXPECT_EQ(plugin.editor_window(), 0u);
    EXPECT_EQ(plugin.editor_size(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(plugin.host().timers(), 0u);
    EXPECT_FALSE(platform::window_titled(title).has_value());
    EXPECT_EQ(plugin.host().forbidden(), 0u);
    EXPECT_TRUE(plugin.save().ok());  // the instance goes on
  }
}

TEST(ClapGui, TheStepsComeInThePublishedOrderOnTheMainThread) {
  KORVEL_NEEDS_DISPLAY();
  sketch::fresh();
  auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
  ASSERT_TRUE(instance.ok()) << instance.message();
  ASSERT_TRUE((*instance)->open_editor("Sketch editor").ok());
  EXPECT_EQ(sketch::script().parent, (*instance)->editor_window());
  EXPECT_EQ((*instance)->editor_size(), (std::pair<int, int>{320, 200}));
  std::thread([&] { (*instance)->close_editor(); }).join();  // not from another thread
  EXPECT_NE((*instance)->editor_window(), 0u);
  (*instance)->end();  // closes the editor before the plug-in goes
  EXPECT_EQ(sketch::script().calls,
            (std::vector<std::string>{"gui.is_api_supported x11 embedded", "gui.create x11 embedded",
                                      "gui.set_scale 1", "gui.can_resize", "gui.get_size", "gui.set_parent x11",
                                      "gui.show", "gui.hide", "gui.destroy"}));
  EXPECT_FALSE(platform::window_titled("Sketch editor").has_value());
}

TEST(ClapGui, AnEditorThatWillNotOpenIsOneLineAndTheInstanceLivesOn) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    void (*script)(sketch::Script&);
    const char* line;
    bool destroyed;  // made, so destroyed again
  };
  const Case cases[] = {
      {[](sketch::Script& s) { s.gui = false; }, "Sketch has no editor of its own", false},
      {[](sketch::Script& s) { s.x11 = false; }, "Sketch's editor does not draw in a X11 window", false},
      {[](sketch::Script& s) { s.refuse_create = true; }, "its editor would not be made", false},
      {[](sketch::Script& s) { s.refuse_parent = true; }, "its editor would not open in the window", true},
  };
  for (const Case& c : cases) {
    c.script(sketch::fresh());
    auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
    ASSERT_TRUE(instance.ok()) << instance.message();
    EXPECT_EQ((*instance)->open_editor("Sketch editor").message(), c.line);
    const auto& calls = sketch::script().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "gui.destroy"), c.destroyed ? 1 : 0) << c.line;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "gui.show"), 0) << c.line;
    EXPECT_FALSE(platform::window_titled("Sketch editor").has_value()) << c.line;
    EXPECT_EQ((*instance)->host().gui_window(), 0u);
    auto proc = (*instance)->activate(48000, 64);  // and the plug-in goes on
    EXPECT_TRUE(proc.ok()) << c.line;
  }
}

TEST(ClapGui, TheEditorsResizeRequestsSizeTheWindow) {
  KORVEL_NEEDS_DISPLAY();
  sketch::Script& script = sketch::fresh();
  script.resize_in_parent_w = 500;
  script.resize_in_parent_h = 300;
  auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
  ASSERT_TRUE(instance.ok()) << instance.message();
  const clap::Host* host = sketch::host();
  const auto* gui = static_cast<const clap::HostGui*>(host->get_extension(host, clap::kExtGui));
  EXPECT_FALSE(gui->request_resize(host, 500, 300));  // no editor open: declined

  ASSERT_TRUE((*instance)->open_editor("Sketch editor").ok());
  EXPECT_TRUE(script.resize_taken);  // on the main thread: at once
  pump_for(0.1);
  EXPECT_EQ((*instance)->editor_size(), (std::pair<int, int>{500, 300}));

  bool taken = false;
  std::thread([&] { taken = gui->request_resize(host, 360, 240); }).join();  // [thread-safe]
  EXPECT_TRUE(taken);
  EXPECT_NE((*instance)->serve() & ClapHost::kGuiResize, 0u);  // the window takes it here
  pump_for(0.1);
  EXPECT_EQ((*instance)->editor_size(), (std::pair<int, int>{360, 240}));
  EXPECT_EQ((*instance)->host().forbidden(), 0u);
}

// gui.closed with was_destroyed: the host acknowledges with the plug-in's destroy, once, on the
// main thread, and calls that editor no more; without it nothing is asked of the host.
TEST(ClapGui, AnEditorThatSaysItsGuiIsGoneIsDestroyedOnceAtTheNextServe) {
  KORVEL_NEEDS_DISPLAY();
  for (const bool was_destroyed : {false, true}) {
    SCOPED_TRACE(was_destroyed);
    sketch::Script& script = sketch::fresh();
    auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
    ASSERT_TRUE(instance.ok()) << instance.message();
    ASSERT_TRUE((*instance)->open_editor("Sketch editor").ok());
    const clap::Host* host = sketch::host();
    const auto* gui = static_cast<const clap::HostGui*>(host->get_extension(host, clap::kExtGui));
    std::thread([&] { gui->closed(host, was_destroyed); }).join();  // [thread-safe]
    const auto destroys = [&] { return std::count(script.calls.begin(), script.calls.end(), "gui.destroy"); };
    EXPECT_EQ(destroys(), 0);
    (void)(*instance)->serve();
    EXPECT_EQ(destroys(), was_destroyed ? 1 : 0);
    const std::size_t before_close = script.calls.size();
    (*instance)->close_editor();
    EXPECT_EQ(destroys(), 1);
    const std::vector<std::string> at_close(script.calls.begin() + static_cast<std::ptrdiff_t>(before_close),
                                            script.calls.end());
    const std::vector<std::string> expected =
        was_destroyed ? std::vector<std::string>() : std::vector<std::string>({"gui.hide", "gui.destroy"});
    EXPECT_EQ(at_close, expected);
    EXPECT_FALSE(platform::window_titled("Sketch editor").has_value());
    EXPECT_EQ((*instance)->host().forbidden(), 0u);
  }
}

TEST(ClapGui, AResizableEditorsWindowTakesANewSizeAsTheEditorAdjustsIt) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    bool resizable;
    std::uint32_t snap;
    std::vector<std::string> calls;          // made of the editor when the window becomes 640x480
    std::optional<std::pair<int, int>> given;  // the size korvel gives the window then, if any
  };
  const Case cases[] = {
      {false, 1, {}, std::nullopt},
      {true, 1, {"gui.adjust_size 640x480", "gui.set_size 640x480"}, std::nullopt},
      {true, 0, {"gui.adjust_size 640x480", "gui.set_size 640x480"}, std::nullopt},  // adjusts none
      {true, 100, {"gui.adjust_size 640x480", "gui.set_size 600x500"}, std::pair{600, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "resizable " << c.resizable << ", snap " << c.snap);
    sketch::Script& script = sketch::fresh();
    script.resizable = c.resizable;
    script.snap = c.snap;
    auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
    ASSERT_TRUE(instance.ok()) << instance.message();
    ASSERT_TRUE((*instance)->open_editor("Sketch editor").ok());
    const platform::WindowId window = (*instance)->editor_window();
    EXPECT_EQ(platform::window_resizable(window), c.resizable);

    // The editor's own request sizes the window, and is no new size to adjust.
    script.calls.clear();
    const clap::Host* host = sketch::host();
    const auto* gui = static_cast<const clap::HostGui*>(host->get_extension(host, clap::kExtGui));
    EXPECT_TRUE(gui->request_resize(host, 500, 300));
    pump_for(0.1);
    EXPECT_EQ((*instance)->editor_size(), (std::pair<int, int>{500, 300}));
    EXPECT_EQ(script.calls, std::vector<std::string>{});

    const platform::WindowEvent resized{platform::WindowEvent::Kind::resized, window, 640, 480};
    std::thread([&] { deliver(resized); }).join();  // the editor is called on the main thread only
    EXPECT_EQ(script.calls, std::vector<std::string>{});
    deliver(resized);
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_EQ((*instance)->editor_size(), c.given.value_or(std::pair{500, 300}));
    EXPECT_EQ((*instance)->host().forbidden(), 0u);
  }
}

TEST(ClapGui, AResizableEditorWithNoSizeOfItsOwnOpensAtTheSizeItTakes) {
  KORVEL_NEEDS_DISPLAY();
  sketch::Script& script = sketch::fresh();
  script.width = 0;
  script.height = 0;
  script.resizable = true;
  script.snap = 300;
  auto instance = ClapInstance::create(sketch::module(), "dev.korvel.sketch");
  ASSERT_TRUE(instance.ok()) << instance.message();
  ASSERT_TRUE((*instance)->open_editor("Sketch editor").ok());
  EXPECT_THAT(script.calls, testing::IsSupersetOf({std::string("gui.adjust_size 800x600"), std::string("gui.set_size 900x600")}));
  EXPECT_EQ((*instance)->editor_size(), (std::pair<int, int>{900, 600}));
}

TEST(ClapGui, TheCloseButtonRunsTheCloseHookAndLeavesTheEditorOpen) {
  KORVEL_NEEDS_DISPLAY();
  sketch::Script& script = sketch::fresh();
  auto plugin = ClapModuleAdapter(sketch::module()).create("dev.korvel.sketch");
  ASSERT_TRUE(plugin.ok()) << plugin.message();
  int asked = 0;
  auto editor = (*plugin)->open_editor("Sketch editor", [&] { ++asked; });
  ASSERT_TRUE(editor.ok()) << editor.message();
  const std::optional<platform::WindowId> window = platform::window_titled("Sketch editor");
  ASSERT_TRUE(window.has_value());
  pump_for(0.1);

  platform::ask_window_to_close(*window);
  for (int i = 0; i < 50 && asked == 0; ++i) pump(0.02);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(platform::window_titled("Sketch editor"), window);
  EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "gui.destroy"), 0);
  EXPECT_NE(hooks_of(*window), nullptr);

  (*editor)->close();
  EXPECT_EQ(hooks_of(*window), nullptr);
  EXPECT_FALSE(platform::window_titled("Sketch editor").has_value());
}

}  // namespace
}  // namespace korvel::host
