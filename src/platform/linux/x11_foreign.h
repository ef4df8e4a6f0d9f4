// Windows that another display connection of this process made (a widget toolkit's, which keeps
// its own), taken in by the X11 window layer as its own windows.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"
#include "platform/window.h"

namespace korvel::platform {

// What the maker of a foreign window does for the calls that change it.
struct ForeignWindow {
  std::function<void(int, int)> resize;  // set_window_size: the maker sizes it
  std::function<void()> destroy;         // destroy_window: the maker destroys it
};

// Takes `window`, made by another connection and not shown yet, as one of this process's windows
// titled `title`: redirected when windows keep their pixels, its size followed from the server.
Status adopt_window(WindowId window, const std::string& title, ForeignWindow how);

}  // namespace korvel::platform
