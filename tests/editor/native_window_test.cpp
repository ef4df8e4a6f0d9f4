// The platform's native windows and their events: a size korvel gives a window is not undone by
// a configure event the display made before it, so no window hook is told a size the window no
// longer has.
#include <chrono>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "display.h"
#include "platform/window.h"

namespace korvel::platform {
namespace {

TEST(NativeWindow, ASizeKorvelGivesIsNotUndoneByAConfigureEventFromBeforeIt) {
  KORVEL_NEEDS_DISPLAY();
  WindowSpec spec;
  spec.title = "sized";
  spec.width = 320;
  spec.height = 200;
  auto window = make_window(spec);
  ASSERT_TRUE(window) << window.message();
  show_window(*window);  // moves and maps it: configure events at 320x200 are on their way
  set_window_size(*window, 500, 300);

  std::vector<std::pair<int, int>> told;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<FdWait> fds;
    if (auto fd = window_events_fd()) fds.push_back({*fd, kFdReadable, 0});
    wait_fds(fds, 0.02);
    for (const WindowEvent& event : take_window_events())
      if (event.kind == WindowEvent::Kind::resized && event.window == *window) told.emplace_back(event.width, event.height);
  }
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{}));
  EXPECT_EQ(window_size(*window), (std::pair<int, int>{500, 300}));
  destroy_window(*window);
}

}  // namespace
}  // namespace korvel::platform
