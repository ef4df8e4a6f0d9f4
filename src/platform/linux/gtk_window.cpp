// Gtk 2 or Gtk 3 loaded at run time with dlopen, and its few calls korvel makes found with dlsym:
// korvel declares them itself and links no toolkit. Both versions have the same calls for what is
// done here but one, the X window of a GdkWindow. The library stays loaded for the life of the
// process, as a toolkit cannot be unloaded.
#include "platform/toolkit.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>

#include <X11/Xlib.h>
#undef Status

#include <fmt/format.h>

#include "platform/linux/x11_foreign.h"

namespace korvel::platform {

namespace {

// How many of the toolkit's events one serving takes at most: a source that is always ready (an
// idle call of a UI's own) gives the run loop its turn back.
constexpr int kMostEvents = 64;
constexpr int kTopLevel = 0;  // GTK_WINDOW_TOPLEVEL
constexpr int kCentred = 1;   // GTK_WIN_POS_CENTER

struct Library {
  Toolkit toolkit;
  const char* name;      // the toolkit's own library
  const char* override;  // the variable korvel's tests name another with
  const char* xid_call;  // the X window of a GdkWindow
};

constexpr Library kLibraries[] = {
    {Toolkit::gtk2, "libgtk-x11-2.0.so.0", "KORVEL_VERIFY_GTK2_LIBRARY", "gdk_x11_drawable_get_xid"},
    {Toolkit::gtk3, "libgtk-3.so.0", "KORVEL_VERIFY_GTK3_LIBRARY", "gdk_x11_window_get_xid"},
};

const Library& library_of(Toolkit toolkit) { return kLibraries[toolkit == Toolkit::gtk2 ? 0 : 1]; }

std::string library_name(const Library& lib) {
  const char* chosen = std::getenv(lib.override);
  return chosen != nullptr && *chosen != '\0' ? chosen : lib.name;
}

using Widget = void;
using Callback = void (*)();

// The calls, as both versions have them.
struct Calls {
  void (*disable_setlocale)() = nullptr;
  int (*init_check)(int*, char***) = nullptr;
  Widget* (*window_new)(int) = nullptr;
  void (*window_set_title)(Widget*, const char*) = nullptr;
  void (*window_set_resizable)(Widget*, int) = nullptr;
  void (*window_set_position)(Widget*, int) = nullptr;
  void (*container_add)(Widget*, Widget*) = nullptr;
  void (*container_remove)(Widget*, Widget*) = nullptr;
  void (*widget_realize)(Widget*) = nullptr;
  void (*widget_show_all)(Widget*) = nullptr;
  void (*widget_destroy)(Widget*) = nullptr;
  void (*widget_set_size_request)(Widget*, int, int) = nullptr;
  void* (*widget_get_window)(Widget*) = nullptr;
  unsigned long (*xid_of)(void*) = nullptr;
  int (*events_pending)() = nullptr;
  int (*main_iteration_do)(int) = nullptr;
  void (*flush)() = nullptr;
  void* (*display_default)() = nullptr;
  ::Display* (*xdisplay_of)(void*) = nullptr;
  unsigned long (*signal_connect)(void*, const char*, Callback, void*, void*, int) = nullptr;
  void* (*object_ref)(void*) = nullptr;
  void (*object_unref)(void*) = nullptr;
};

template <typename F>
bool find(void* handle, const char* name, F& call) {
  call = reinterpret_cast<F>(::dlsym(handle, name));
  return call != nullptr;
}

bool find_all(void* handle, const Library& lib, Calls& c) {
  return find(handle, "gtk_disable_setlocale", c.disable_setlocale) && find(handle, "gtk_init_check", c.init_check) &&
         find(handle, "gtk_window_new", c.window_new) && find(handle, "gtk_window_set_title", c.window_set_title) &&
         find(handle, "gtk_window_set_resizable", c.window_set_resizable) &&
         find(handle, "gtk_window_set_position", c.window_set_position) &&
         find(handle, "gtk_container_add", c.container_add) &&
         find(handle, "gtk_container_remove", c.container_remove) &&
         find(handle, "gtk_widget_realize", c.widget_realize) && find(handle, "gtk_widget_show_all", c.widget_show_all) &&
         find(handle, "gtk_widget_destroy", c.widget_destroy) &&
         find(handle, "gtk_widget_set_size_request", c.widget_set_size_request) &&
         find(handle, "gtk_widget_get_window", c.widget_get_window) && find(handle, lib.xid_call, c.xid_of) &&
         find(handle, "gtk_events_pending", c.events_pending) &&
         find(handle, "gtk_main_iteration_do", c.main_iteration_do) && find(handle, "gdk_flush", c.flush) &&
         find(handle, "gdk_display_get_default", c.display_default) &&
         find(handle, "gdk_x11_display_get_xdisplay", c.xdisplay_of) &&
         find(handle, "g_signal_connect_data", c.signal_connect) && find(handle, "g_object_ref", c.object_ref) &&
         find(handle, "g_object_unref", c.object_unref);
}

// One toolkit window: what its close button calls, and the UI's widget it holds.
struct Made {
  Widget* window = nullptr;
  Widget* widget = nullptr;
  std::function<void()> close_asked;
};

struct Started {
  std::optional<Toolkit> toolkit;  // the process's toolkit, once one was asked for
  Status outcome;                  // how starting it went
  Calls calls;
  std::map<WindowId, std::unique_ptr<Made>> windows;
};

Started& started() {
  static Started s;
  return s;
}

// Whether the process's toolkit started.
bool ready() { return started().toolkit && started().outcome; }

// The line for a UI of `wanted` in a process that holds the other Gtk: the two cannot live in one.
Status beside(Toolkit wanted, Toolkit held) {
  return error(fmt::format("{} cannot show it beside the {} this process holds", toolkit_name(wanted), toolkit_name(held)));
}

// delete-event: the window stays; whoever made it decides.
int on_delete(Widget*, void*, void* data) {
  const auto* made = static_cast<const Made*>(data);
  if (made->close_asked) made->close_asked();
  return 1;
}

Status start(Toolkit toolkit) {
  const Library& lib = library_of(toolkit);
  const Library& other = library_of(toolkit == Toolkit::gtk2 ? Toolkit::gtk3 : Toolkit::gtk2);
  const char* name = toolkit_name(toolkit);
  if (void* held = ::dlopen(other.name, RTLD_NOW | RTLD_NOLOAD); held != nullptr) {
    ::dlclose(held);  // only the count RTLD_NOLOAD added
    return beside(toolkit, other.toolkit);
  }
  const std::string file = library_name(lib);
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) return error(fmt::format("this machine has no {} ({}) to show it", name, file));
  Calls& c = started().calls;
  if (!find_all(handle, lib, c)) return error(fmt::format("this machine's {} ({}) lacks calls korvel makes", name, file));
  if (Status connected = connect_window_system(); !connected) return connected;
  c.disable_setlocale();  // the process keeps its own locale, and its numbers their points
  if (c.init_check(nullptr, nullptr) == 0) return error(fmt::format("{} would not start on this display", name));
  return {};
}

}  // namespace

const char* toolkit_name(Toolkit toolkit) { return toolkit == Toolkit::gtk2 ? "Gtk 2" : "Gtk 3"; }

Status start_toolkit(Toolkit toolkit) {
  Started& s = started();
  if (!s.toolkit) {
    s.toolkit = toolkit;
    s.outcome = start(toolkit);
    if (!s.outcome) return s.outcome;
  }
  if (*s.toolkit != toolkit) return beside(toolkit, *s.toolkit);
  return s.outcome;
}

Result<WindowId> make_toolkit_window(const WindowSpec& spec, void* widget, std::function<void()> close_asked) {
  Started& s = started();
  if (!ready()) return error("no toolkit was started");
  if (widget == nullptr) return error("the editor gave no widget");
  const Calls& c = s.calls;
  auto made = std::make_unique<Made>();
  made->close_asked = std::move(close_asked);
  made->widget = widget;
  made->window = c.window_new(kTopLevel);
  if (made->window == nullptr) return error("the window could not be made");
  c.window_set_title(made->window, spec.title.c_str());
  c.window_set_resizable(made->window, spec.resizable ? 1 : 0);
  c.window_set_position(made->window, kCentred);
  c.signal_connect(made->window, "delete-event", reinterpret_cast<Callback>(&on_delete), made.get(), nullptr, 0);
  c.container_add(made->window, widget);
  // Realized, not shown: this process's X11 layer takes the window in before it first maps.
  c.widget_realize(made->window);
  void* gdk_window = c.widget_get_window(made->window);
  const WindowId id = gdk_window != nullptr ? static_cast<WindowId>(c.xid_of(gdk_window)) : 0;
  c.flush();
  Widget* window = made->window;
  // The widget is the editor's (held by the caller): it leaves the window whole, so that the
  // editor's own cleanup finds it.
  const auto destroy = [id] {
    Started& now = started();
    auto it = now.windows.find(id);
    if (it == now.windows.end()) return;
    const Calls& calls = now.calls;
    calls.container_remove(it->second->window, it->second->widget);
    calls.widget_destroy(it->second->window);
    calls.flush();
    now.windows.erase(it);
  };
  if (id == 0) {
    c.container_remove(window, widget);
    c.widget_destroy(window);
    return error("the window could not be made");
  }
  s.windows.emplace(id, std::move(made));
  ForeignWindow how;
  // A new size is the widget's: the window, sized by what it holds, follows.
  how.resize = [widget](int width, int height) {
    started().calls.widget_set_size_request(widget, width, height);
    started().calls.flush();
  };
  how.destroy = destroy;
  if (Status taken = adopt_window(id, spec.title, std::move(how)); !taken) {
    destroy();
    return error(taken.message());
  }
  c.widget_show_all(window);
  c.flush();
  return id;
}

void hold_toolkit_widget(void* widget) {
  Started& s = started();
  if (widget != nullptr && ready()) s.calls.object_ref(widget);
}

void drop_toolkit_widget(void* widget) {
  Started& s = started();
  if (widget == nullptr || !ready()) return;
  s.calls.widget_destroy(widget);
  s.calls.object_unref(widget);
}

void serve_toolkit_events() {
  Started& s = started();
  if (!ready() || !on_main_thread()) return;
  for (int i = 0; i < kMostEvents && s.calls.events_pending() != 0; ++i) s.calls.main_iteration_do(0);
  s.calls.flush();
}

std::optional<int> toolkit_events_fd() {
  Started& s = started();
  if (!ready()) return std::nullopt;
  void* display = s.calls.display_default();
  if (display == nullptr) return std::nullopt;
  return ConnectionNumber(s.calls.xdisplay_of(display));
}

}  // namespace korvel::platform
