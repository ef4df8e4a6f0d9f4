// What an editor window's events call: the hooks whoever opened the window set for it, found by
// the window's id, and the delivery of each platform window event (the close button, a new size)
// to them, which the run loop's `pump` makes. VST3's window and CLAP's editor set their own.
#pragma once

#include <functional>
#include <memory>

#include "platform/window.h"

namespace korvel::host {

// Called with a new size (width, height).
using SizeCall = std::function<void(int, int)>;

// What a window's events call, per window.
struct Hooks {
  std::function<void()> close;  // the user asked the window to close
  SizeCall resize;              // the window took a new size
};

// Gives `window` its hooks, in place of any it had.
void set_hooks(platform::WindowId window, std::shared_ptr<Hooks> hooks);
// Takes the hooks of `window` away; nothing when it has none.
void remove_hooks(platform::WindowId window);
// The hooks of a window while it is open.
std::shared_ptr<Hooks> hooks_of(platform::WindowId window);
// Hands one window event to the window's hooks.
void deliver(const platform::WindowEvent& event);

}  // namespace korvel::host
