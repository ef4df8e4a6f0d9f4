// The rig's use of a plug-in's editor: opening it and keeping it open, opening and
// closing it once for the memory cycles, letting the run loop work while the rig waits,
// and taking JPEG pictures of its window. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/result.h"
#include "host/instance.h"
#include "host/window.h"

namespace korvel::rig {

// An editor kept open by the rig.
struct Open {
  std::unique_ptr<host::Window> window;
  std::string title;  // by which pictures find the window
  std::pair<int, int> size{0, 0};
  bool closed = false;
};

// Opens the instance's editor titled `title`, lets it settle and brings it to the front.
// "the editor opens on the main thread", "the editor would not open: {}".
Result<std::unique_ptr<Open>> open(const std::string& title, host::Instance& instance);
// Opens the editor, lets it draw, notes its size, closes it; answers the size.
Result<std::pair<int, int>> cycle(const std::string& title, host::Instance& instance);
// Lets the windows draw and deliver their events, and the plug-in's descriptors and timers
// run, until `seconds` have passed.
void turn(double seconds);
// Brings the window titled `title` to the front, keeping it above others when `elevate`.
void raise(const std::string& title, bool elevate);
// A baseline JPEG (quality 75) of the window titled `title`, or why there is none.
Result<std::string> view_jpeg(const std::string& title);
// "ok" when the open editor can be pictured, otherwise why not.
std::string why(const Open& open);
// Closes the editor; nothing when it is closed already.
void close(Open& open);

}  // namespace korvel::rig
