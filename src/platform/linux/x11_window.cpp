// Editor windows on X11: one display connection for the process, opened on first use
// and kept; the windows this process made, by id, with their titles and sizes. Windows
// that keep their own pixels are redirected with the Composite extension and pictured
// from the pixmap the server keeps for them.
#include "platform/window.h"

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#undef Status

#include "platform/linux/x11_foreign.h"

namespace korvel::platform {

namespace {

constexpr const char* kNoDisplay = "no X display (set DISPLAY or run under Xvfb)";
// How long a connection is tried again while the display turns it away.
constexpr std::chrono::seconds kResetWait{2};

struct Known {
  WindowId id = 0;
  std::string title;
  int width = 0;
  int height = 0;
  bool own_pixels = false;  // redirected: pictured from its own pixmap
  // The request by which korvel last sized it: a configure event from before it tells a size
  // the window no longer has.
  unsigned long sized_by = 0;
  // Made by another connection of this process (a toolkit's), which sizes and destroys it.
  std::optional<ForeignWindow> foreign;
};

struct Connection {
  ::Display* display = nullptr;
  Atom wm_protocols = 0;
  Atom wm_delete_window = 0;
  Atom net_wm_state = 0;
  Atom net_wm_state_above = 0;
  Atom net_wm_name = 0;
  Atom utf8_string = 0;
  bool keep_pixels = false;           // redirect the windows made from now on
  std::optional<bool> has_composite;  // asked once, when first needed
  std::vector<Known> windows;         // in the order they were made
};

Connection& connection() {
  static Connection c;
  return c;
}

// X errors (a window already gone, a picture of a hidden window) are answered by the
// call that caused them; the default handler would end the process.
int note_x_error(::Display*, XErrorEvent*) { return 0; }

// Connects to the display, trying again for a while when it turns the connection away: an X
// server whose last client has just left resets, and refuses connections until it is up again.
::Display* open_display() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  const auto give_up = std::chrono::steady_clock::now() + kResetWait;
  for (;;) {
    if (::Display* d = XOpenDisplay(nullptr)) return d;
    if (std::chrono::steady_clock::now() >= give_up) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

::Display* display() {
  Connection& c = connection();
  if (c.display != nullptr) return c.display;
  c.display = open_display();
  if (c.display == nullptr) return nullptr;
  XSetErrorHandler(note_x_error);
  c.wm_protocols = XInternAtom(c.display, "WM_PROTOCOLS", False);
  c.wm_delete_window = XInternAtom(c.display, "WM_DELETE_WINDOW", False);
  c.net_wm_state = XInternAtom(c.display, "_NET_WM_STATE", False);
  c.net_wm_state_above = XInternAtom(c.display, "_NET_WM_STATE_ABOVE", False);
  c.net_wm_name = XInternAtom(c.display, "_NET_WM_NAME", False);
  c.utf8_string = XInternAtom(c.display, "UTF8_STRING", False);
  return c.display;
}

// Composite 0.2 or newer names a redirected window's pixmap.
bool composite_on(::Display* d) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XCompositeQueryExtension(d, &event_base, &error_base)) return false;
  if (!XCompositeQueryVersion(d, &major, &minor)) return false;
  return major > 0 || minor >= 2;
}

bool composite(::Display* d) {
  Connection& c = connection();
  if (!c.has_composite) c.has_composite = composite_on(d);
  return *c.has_composite;
}

Known* known(WindowId id) {
  for (Known& k : connection().windows) {
    if (k.id == id) return &k;
  }
  return nullptr;
}

::Window xid(WindowId id) { return static_cast<::Window>(id); }

void set_size_hints(::Display* d, WindowId id, int width, int height, bool fixed) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  hints->flags = PSize | USPosition;
  hints->width = width;
  hints->height = height;
  if (fixed) {
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
  }
  XSetWMNormalHints(d, xid(id), hints);
  XFree(hints);
}

bool fixed_size(::Display* d, WindowId id) {
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(d, xid(id), &hints, &supplied) == 0) return false;
  return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
         hints.min_height == hints.max_height;
}

// The position of the lowest set bit of a colour mask and the mask's largest value there.
struct Channel {
  int shift = 0;
  unsigned long max = 0;
};
Channel channel_of(unsigned long mask) {
  Channel ch;
  if (mask == 0) return ch;
  while (((mask >> ch.shift) & 1UL) == 0) ++ch.shift;
  ch.max = mask >> ch.shift;
  return ch;
}
std::uint8_t sample(unsigned long pixel, unsigned long mask, const Channel& ch) {
  if (ch.max == 0) return 0;
  const unsigned long v = (pixel & mask) >> ch.shift;
  return static_cast<std::uint8_t>((v * 255 + ch.max / 2) / ch.max);
}

// The image's pixels as red, green and blue bytes; the image is destroyed.
Capture taken(XImage* image) {
  Capture out;
  out.width = image->width;
  out.height = image->height;
  out.samples_per_pixel = 3;
  out.bytes_per_row = static_cast<std::size_t>(out.width) * 3;
  out.pixels.resize(out.bytes_per_row * static_cast<std::size_t>(out.height));
  const Channel red = channel_of(image->red_mask);
  const Channel green = channel_of(image->green_mask);
  const Channel blue = channel_of(image->blue_mask);
  const bool plain_32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(y) * out.bytes_per_row;
    if (plain_32) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(image->data) +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
      for (int x = 0; x < out.width; ++x) {
        row[x * 3 + 0] = src[x * 4 + 2];
        row[x * 3 + 1] = src[x * 4 + 1];
        row[x * 3 + 2] = src[x * 4 + 0];
      }
      continue;
    }
    for (int x = 0; x < out.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      row[x * 3 + 0] = sample(pixel, image->red_mask, red);
      row[x * 3 + 1] = sample(pixel, image->green_mask, green);
      row[x * 3 + 2] = sample(pixel, image->blue_mask, blue);
    }
  }
  XDestroyImage(image);
  return out;
}

// The whole window from the pixmap the server keeps for it while it is redirected; none when
// the pixmap cannot be named or read.
std::optional<Capture> own_pixels(::Display* d, WindowId window, const XWindowAttributes& attrs) {
  const Pixmap pixmap = XCompositeNameWindowPixmap(d, xid(window));
  XImage* image = XGetImage(d, pixmap, attrs.border_width, attrs.border_width, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  XFreePixmap(d, pixmap);
  if (image == nullptr) return std::nullopt;
  // A pixmap has no visual of its own: its colours are laid out as the window's.
  if (image->red_mask == 0 && image->green_mask == 0 && image->blue_mask == 0 && attrs.visual != nullptr) {
    image->red_mask = attrs.visual->red_mask;
    image->green_mask = attrs.visual->green_mask;
    image->blue_mask = attrs.visual->blue_mask;
  }
  return taken(image);
}

}  // namespace

bool on_main_thread() { return ::gettid() == ::getpid(); }

Status connect_window_system() {
  if (display() == nullptr) return error(kNoDisplay);
  return {};
}

void keep_window_pixels(bool keep) { connection().keep_pixels = keep; }

DisplayHold::DisplayHold() : display_(open_display()) {}

DisplayHold::~DisplayHold() {
  if (display_ != nullptr) XCloseDisplay(static_cast<::Display*>(display_));
}

bool display_keeps_window_pixels() {
  ::Display* d = open_display();
  if (d == nullptr) return false;
  const bool kept = composite_on(d);
  XCloseDisplay(d);
  return kept;
}

Result<WindowId> make_window(const WindowSpec& spec) {
  ::Display* d = display();
  if (d == nullptr) return error(kNoDisplay);
  Connection& c = connection();
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(d, screen);
  attrs.border_pixel = 0;
  attrs.event_mask = StructureNotifyMask;
  const int width = std::max(1, spec.width);
  const int height = std::max(1, spec.height);
  const ::Window w = XCreateWindow(d, RootWindow(d, screen), spec.x, spec.y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  if (w == 0) return error("the window could not be made");
  const WindowId id = static_cast<WindowId>(w);
  // Redirected before it is first shown, so everything drawn in it lands in its own pixmap.
  // Automatic redirection leaves showing it on the screen to the server, and goes beside a
  // desktop compositor's own redirection instead of taking it over.
  const bool own_pixels = c.keep_pixels && composite(d);
  if (own_pixels) XCompositeRedirectWindow(d, w, CompositeRedirectAutomatic);
  Atom protocols[] = {c.wm_delete_window};
  XSetWMProtocols(d, w, protocols, 1);
  XClassHint* class_hint = XAllocClassHint();
  if (class_hint != nullptr) {
    char name[] = "korvel";
    class_hint->res_name = name;
    class_hint->res_class = name;
    XSetClassHint(d, w, class_hint);
    XFree(class_hint);
  }
  set_size_hints(d, id, width, height, !spec.resizable);
  c.windows.push_back(Known{id, spec.title, width, height, own_pixels, 0, std::nullopt});
  set_window_title(id, spec.title);
  XFlush(d);
  return id;
}

Status adopt_window(WindowId window, const std::string& title, ForeignWindow how) {
  ::Display* d = display();
  if (d == nullptr) return error(kNoDisplay);
  Connection& c = connection();
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(d, xid(window), &attrs) == 0) return error("the window is not there");
  const bool own_pixels = c.keep_pixels && composite(d);
  if (own_pixels) XCompositeRedirectWindow(d, xid(window), CompositeRedirectAutomatic);
  // This connection's own mask on it: its sizes arrive here as those of korvel's windows do.
  XSelectInput(d, xid(window), StructureNotifyMask);
  c.windows.push_back(Known{window, title, attrs.width, attrs.height, own_pixels, 0, std::move(how)});
  XSync(d, False);
  return {};
}

void show_window(WindowId window) {
  ::Display* d = connection().display;
  Known* k = known(window);
  if (d == nullptr || k == nullptr) return;
  const int screen = DefaultScreen(d);
  const int x = std::max(0, (DisplayWidth(d, screen) - k->width) / 2);
  const int y = std::max(0, (DisplayHeight(d, screen) - k->height) / 2);
  XMoveWindow(d, xid(window), x, y);
  XMapRaised(d, xid(window));
  XFlush(d);
}

void set_window_title(WindowId window, std::string_view title) {
  ::Display* d = connection().display;
  Known* k = known(window);
  if (d == nullptr || k == nullptr) return;
  k->title = std::string(title);
  XStoreName(d, xid(window), k->title.c_str());
  const Connection& c = connection();
  XChangeProperty(d, xid(window), c.net_wm_name, c.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(k->title.data()), static_cast<int>(k->title.size()));
  XFlush(d);
}

void set_window_size(WindowId window, int width, int height) {
  ::Display* d = connection().display;
  Known* k = known(window);
  if (d == nullptr || k == nullptr || width <= 0 || height <= 0) return;
  if (k->foreign) {  // its maker sizes it, and the server tells the size it took
    if (k->foreign->resize) k->foreign->resize(width, height);
    return;
  }
  const bool fixed = fixed_size(d, window);
  set_size_hints(d, window, width, height, fixed);
  k->sized_by = NextRequest(d);
  XResizeWindow(d, xid(window), static_cast<unsigned>(width), static_cast<unsigned>(height));
  k->width = width;
  k->height = height;
  XFlush(d);
}

std::pair<int, int> window_size(WindowId window) {
  const Known* k = known(window);
  if (k == nullptr) return {0, 0};
  return {k->width, k->height};
}

bool window_resizable(WindowId window) {
  ::Display* d = connection().display;
  if (d == nullptr || known(window) == nullptr) return false;
  return !fixed_size(d, window);
}

void set_window_floating(WindowId window, bool floating) {
  ::Display* d = connection().display;
  if (d == nullptr || known(window) == nullptr) return;
  const Connection& c = connection();
  // Before the window is shown the property is read by the window manager; afterwards it
  // takes a request to the root window.
  if (floating) {
    Atom above = c.net_wm_state_above;
    XChangeProperty(d, xid(window), c.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
  } else {
    XDeleteProperty(d, xid(window), c.net_wm_state);
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid(window);
  ev.xclient.message_type = c.net_wm_state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = floating ? 1 : 0;  // add or remove
  ev.xclient.data.l[1] = static_cast<long>(c.net_wm_state_above);
  ev.xclient.data.l[3] = 1;  // from an application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

void raise_window(WindowId window) {
  ::Display* d = connection().display;
  if (d == nullptr || known(window) == nullptr) return;
  XRaiseWindow(d, xid(window));
  XFlush(d);
}

void ask_window_to_close(WindowId window) {
  ::Display* d = connection().display;
  if (d == nullptr || known(window) == nullptr) return;
  const Connection& c = connection();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid(window);
  ev.xclient.message_type = c.wm_protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(c.wm_delete_window);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, xid(window), False, NoEventMask, &ev);
  XFlush(d);
}

void destroy_window(WindowId window) {
  Connection& c = connection();
  auto it = std::find_if(c.windows.begin(), c.windows.end(), [&](const Known& k) { return k.id == window; });
  if (c.display == nullptr || it == c.windows.end()) return;
  std::optional<ForeignWindow> foreign = std::move(it->foreign);
  c.windows.erase(it);
  if (foreign) {
    if (foreign->destroy) foreign->destroy();
    XSync(c.display, False);
    return;
  }
  XDestroyWindow(c.display, xid(window));
  XSync(c.display, False);
}

std::optional<WindowId> window_titled(std::string_view title) {
  for (const Known& k : connection().windows) {
    if (k.title == title) return k.id;
  }
  return std::nullopt;
}

Result<Capture> capture_window(WindowId window) {
  ::Display* d = connection().display;
  if (d == nullptr || known(window) == nullptr) return error("the window is not there");
  XSync(d, False);
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(d, xid(window), &attrs) == 0) return error("the window is not there");
  if (attrs.map_state != IsViewable) return error("the window is not shown");
  if (known(window)->own_pixels) {
    if (auto own = own_pixels(d, window, attrs)) return std::move(*own);
  }

  // Only the part of the window that lies on the screen can be read.
  int root_x = 0;
  int root_y = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, xid(window), attrs.root, 0, 0, &root_x, &root_y, &child);
  const int screen_w = WidthOfScreen(attrs.screen);
  const int screen_h = HeightOfScreen(attrs.screen);
  const int x0 = std::max(0, -root_x);
  const int y0 = std::max(0, -root_y);
  const int x1 = std::min(attrs.width, screen_w - root_x);
  const int y1 = std::min(attrs.height, screen_h - root_y);
  Capture out;
  if (x1 <= x0 || y1 <= y0) return out;

  XImage* image = XGetImage(d, xid(window), x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return error("the window's pixels could not be read");
  return taken(image);
}

std::optional<int> window_events_fd() {
  ::Display* d = connection().display;
  if (d == nullptr) return std::nullopt;
  return ConnectionNumber(d);
}

std::vector<WindowEvent> take_window_events() {
  std::vector<WindowEvent> events;
  ::Display* d = connection().display;
  if (d == nullptr) return events;
  const Connection& c = connection();
  while (XPending(d) > 0) {
    XEvent ev{};
    XNextEvent(d, &ev);
    const WindowId id = static_cast<WindowId>(ev.xany.window);
    if (ev.type == ClientMessage) {
      if (ev.xclient.message_type == c.wm_protocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == c.wm_delete_window && known(id) != nullptr) {
        events.push_back({WindowEvent::Kind::close_asked, id, 0, 0});
      }
    } else if (ev.type == ConfigureNotify) {
      const WindowId configured = static_cast<WindowId>(ev.xconfigure.window);
      Known* k = known(configured);
      if (k != nullptr && ev.xconfigure.serial >= k->sized_by &&
          (k->width != ev.xconfigure.width || k->height != ev.xconfigure.height)) {
        k->width = ev.xconfigure.width;
        k->height = ev.xconfigure.height;
        events.push_back({WindowEvent::Kind::resized, configured, k->width, k->height});
      }
    }
  }
  return events;
}

void wait_fds(std::span<FdWait> fds, double timeout_seconds) {
  std::vector<pollfd> polled;
  polled.reserve(fds.size());
  for (FdWait& f : fds) {
    f.ready = 0;
    short events = 0;
    if (f.interest & kFdReadable) events |= POLLIN;
    if (f.interest & kFdWritable) events |= POLLOUT;
    polled.push_back(pollfd{f.fd, events, 0});
  }
  const double ms = std::ceil(std::max(0.0, timeout_seconds) * 1000.0);
  const int timeout = static_cast<int>(std::min(ms, 60'000.0));
  if (::poll(polled.data(), static_cast<nfds_t>(polled.size()), timeout) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const short r = polled[i].revents;
    if (r & (POLLIN | POLLHUP)) fds[i].ready |= kFdReadable;
    if (r & POLLOUT) fds[i].ready |= kFdWritable;
    if (r & (POLLERR | POLLHUP)) fds[i].ready |= kFdError;
  }
}

}  // namespace korvel::platform
