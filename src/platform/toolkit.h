// Top-level windows of a widget toolkit, for editors that draw in the toolkit's own widgets (an
// LV2 plug-in's Gtk UI, say): the toolkit is loaded at run time, never linked, so korvel runs where
// it is absent. One toolkit lives in a process: Gtk 2 and Gtk 3 cannot both be loaded, so the first
// one started is the process's. A toolkit window is one of this process's windows like those of
// make_window: found by title, titled, sized, raised, pictured and destroyed by its X window's id.
// Its events are served by serve_toolkit_events on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/window.h"

namespace korvel::platform {

enum class Toolkit { gtk2, gtk3 };

// "Gtk 2", "Gtk 3".
const char* toolkit_name(Toolkit toolkit);

// Loads and starts the toolkit on the display once; a later call answers as the first did. Fails
// with what completes "…'s editor is a Gtk UI, and ": "this machine has no Gtk 2
// (libgtk-x11-2.0.so.0) to show it", "Gtk 2 cannot show it beside the Gtk 3 this process holds",
// "Gtk 2 would not start on this display". The library's name may be replaced for korvel's own
// tests (KORVEL_VERIFY_GTK2_LIBRARY, KORVEL_VERIFY_GTK3_LIBRARY).
Status start_toolkit(Toolkit toolkit);

// A shown top-level window of the started toolkit holding `widget` (the toolkit's own widget,
// which the caller made and holds). `close_asked` runs when the user asks the window to close,
// which never closes it. set_window_size sets the widget's size, which the window follows;
// destroy_window takes the widget out of it, whole, before the window goes.
Result<WindowId> make_toolkit_window(const WindowSpec& spec, void* widget, std::function<void()> close_asked);
// A reference of the caller's to a widget of the started toolkit, taken and let go: a widget held
// outlives the window it was in, for its maker's own cleanup.
void hold_toolkit_widget(void* widget);
void drop_toolkit_widget(void* widget);

// Serves the started toolkit's pending events (a bounded number of them), on the main thread;
// nothing when none is started.
void serve_toolkit_events();
// The descriptor that becomes readable when the toolkit's display has events; none before it starts.
std::optional<int> toolkit_events_fd();

}  // namespace korvel::platform
