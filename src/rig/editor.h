// The rig's use of a plug-in's editor: opening it and keeping it open, opening and
// closing it once for the memory cycles, letting the run loop work while the rig waits,
// and taking JPEG pictures of its window. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/result.h"
#include "host/plugin.h"
#include "host/plugin.h"

namespace korvel::rig {

// An editor kept open by the rig.
struct Open {
  std::unique_ptr<host::Editor> window;
  std::string title;  // by which pictures find the window
  std::pair<int, int> size{0, 0};
  bool closed = false;
  // Whether a picture waits for the editor to draw: cleared when it has not drawn within the
  // limit, so that an editor that cannot be pictured costs the wait once, and set again by the
  // next picture that succeeds.
  bool waits_to_draw = true;
};

// How long a picture of an open editor waits at most, from its start, for the editor to draw.
inline constexpr double kDrawLimit = 2.0;

// Opens the instance's editor titled `title`, lets it settle and brings it to the front.
// "the editor opens on the main thread", "the editor would not open: {}".
Result<std::unique_ptr<Open>> open(const std::string& title, host::Plugin& instance);
// Opens the editor, lets it draw, notes its size, closes it; answers the size.
Result<std::pair<int, int>> cycle(const std::string& title, host::Plugin& instance);
// Lets the windows draw and deliver their events, and the plug-in's descriptors and timers
// run, until `seconds` have passed; at least one pass, however late it starts.
void turn(double seconds);
// Brings the window titled `title` to the front, keeping it above others when `elevate`.
void raise(const std::string& title, bool elevate);
// A baseline JPEG (quality 75) of the window titled `title`, or why there is none.
Result<std::string> view_jpeg(const std::string& title);
// A picture of the open editor once it has drawn: the run loop turns for `settle` seconds, then,
// while the picture fails (an editor that has not drawn yet is blank), on in short passes until
// the editor draws or `kDrawLimit` has passed. Otherwise the message of the last try.
Result<std::string> drawn_jpeg(Open& open, double settle);
// "ok" when the open editor can be pictured once it has drawn, otherwise why not.
std::string why(Open& open);
// Closes the editor; nothing when it is closed already.
void close(Open& open);

}  // namespace korvel::rig
