// Native top-level windows for plug-in editors: made, shown, resized, titled, raised,
// pictured and destroyed by id; their events (the close button, a new size) are read
// by the caller's own pump. Every call belongs on the process's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace korvel::platform {

// A window's system id; on X11 the window id that a plug-in view is attached to.
using WindowId = std::uint64_t;

// The word for this system's editor windows in messages ("X11").
inline constexpr const char* kWindowSystem = "X11";

// True on the process's main thread.
bool on_main_thread();

struct WindowSpec {
  std::string title;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool resizable = true;
};

// Connects to the window system when not connected yet. Without a display:
// "no X display (set DISPLAY or run under Xvfb)".
Status connect_window_system();
// Makes a hidden top-level window with the close button wired to a close request.
// Without a display: "no X display (set DISPLAY or run under Xvfb)".
Result<WindowId> make_window(const WindowSpec& spec);
// Centres the window on its screen, shows it and brings it to the front.
void show_window(WindowId window);
void set_window_title(WindowId window, std::string_view title);
// Sets the size of the window's content, in pixels (the points of this system).
void set_window_size(WindowId window, int width, int height);
// The content size as last known; (0, 0) for a window that is not there.
std::pair<int, int> window_size(WindowId window);
// Whether the user may resize the window.
bool window_resizable(WindowId window);
// Keeps the window above normal windows (best effort: the window manager decides).
void set_window_floating(WindowId window, bool floating);
void raise_window(WindowId window);
// Plays the window's close button: the close request is delivered as from the user.
void ask_window_to_close(WindowId window);
void destroy_window(WindowId window);
// The first live window made by this process whose title equals `title` exactly.
std::optional<WindowId> window_titled(std::string_view title);

// Whether windows made from now on keep their own pixels apart from the screen (on X11: redirected
// with the Composite extension), so that capture_window pictures the whole window whatever lies
// over it or beyond the screen's edge. Where the display cannot, windows are pictured from the
// screen as before.
void keep_window_pixels(bool keep);
// Whether the display this process would connect to can keep window pixels. Asked over a
// connection of its own that is closed again, so a process that opens no window keeps none.
bool display_keeps_window_pixels();

// A connection of its own to the display, open while it lives (none without a display). An X
// server resets when its last client leaves, and turns away the clients that connect meanwhile; a
// run whose children open editor windows one after another holds one, so that the server stays up
// between them.
class DisplayHold {
 public:
  DisplayHold();
  ~DisplayHold();
  DisplayHold(const DisplayHold&) = delete;
  DisplayHold& operator=(const DisplayHold&) = delete;
  bool held() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
};

// A window's pixels: rows `bytes_per_row` apart, pixels `samples_per_pixel` apart, each
// starting with its red, green and blue bytes.
struct Capture {
  int width = 0;
  int height = 0;
  std::size_t bytes_per_row = 0;
  int samples_per_pixel = 0;
  std::vector<std::uint8_t> pixels;
};
// The whole window from its own pixels when it keeps them, else its part on the screen as shown
// there; a message when no picture could be read.
Result<Capture> capture_window(WindowId window);

struct WindowEvent {
  enum class Kind { close_asked, resized };
  Kind kind = Kind::resized;
  WindowId window = 0;
  int width = 0;   // resized: the new content size
  int height = 0;
};

// The descriptor that becomes readable when window events arrive; none without a display.
std::optional<int> window_events_fd();
// Reads every pending window event; events of windows that are gone are dropped, and so are sizes
// the display told before the window's last set_window_size.
std::vector<WindowEvent> take_window_events();

// A descriptor to wait for, what for (`interest`), and what it was found ready for (`ready`):
// bits of kFdReadable, kFdWritable and kFdError. A hang-up counts as readable and an error.
inline constexpr unsigned kFdReadable = 1u << 0;
inline constexpr unsigned kFdWritable = 1u << 1;
inline constexpr unsigned kFdError = 1u << 2;
struct FdWait {
  int fd = -1;
  unsigned interest = kFdReadable;
  unsigned ready = 0;
};

// Waits at most `timeout_seconds` for one of `fds` to become ready for what it is waited for,
// and sets every one's `ready`.
void wait_fds(std::span<FdWait> fds, double timeout_seconds);

}  // namespace korvel::platform
