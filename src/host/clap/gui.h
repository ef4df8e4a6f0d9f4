// A CLAP plug-in's own editor (clap.gui, api "x11") embedded in a top-level window of korvel's:
// the steps in the order the format publishes them (is_api_supported, create, set_scale,
// can_resize, get_size, set_parent, show; hide and destroy at the end), all on the main thread.
// `ClapInstance::open_editor` and `close_editor` drive it; the window draws and the editor gets
// its timers and descriptors while the run loop's `pump` runs. The window is resizable when the
// editor can resize (can_resize): a new size of the window is adjusted to the nearest size the
// editor takes (adjust_size) and set (set_size), and the window takes the adjusted size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/result.h"
#include "host/clap/clap.h"
#include "host/clap/host.h"
#include "platform/window.h"

namespace korvel::host::clap {

class ClapEditor {
 public:
  // Makes the editor of `plugin` (named `name` in messages) and embeds it in a new window titled
  // `title`. "{} has no editor of its own", "{}'s editor does not draw in a X11 window", "its
  // editor would not be made", "its editor would not open in the window": each leaves nothing
  // behind (an editor that was made is destroyed again). `close_hook` runs when the user asks the
  // window to close, which never closes it.
  static Result<std::unique_ptr<ClapEditor>> open(const clap::Plugin* plugin, ClapHost& host, const std::string& name,
                                                  const std::string& title, std::function<void()> close_hook);

  ClapEditor(const ClapEditor&) = delete;
  ClapEditor& operator=(const ClapEditor&) = delete;
  ~ClapEditor();  // closes

  platform::WindowId window() const { return window_; }
  // The content size in pixels; (0, 0) once closed.
  std::pair<int, int> size() const;
  // The size the editor asked for from another thread, taken now.
  void take_requested_size();
  // The plug-in said its gui is gone (gui.closed with was_destroyed): destroy acknowledges it now,
  // and the window stays until `close`, which then calls the editor no more.
  void acknowledge_destroyed();
  // The window's hooks go, hide, destroy, and the window goes. Once.
  void close();

 private:
  ClapEditor(const clap::Plugin* plugin, const clap::PluginGui* gui, ClapHost& host)
      : plugin_(plugin), gui_(gui), host_(host) {}
  // The window's hooks go, then (hidden first when `hide`) the gui is destroyed. Once.
  void end_gui(bool hide);

  const clap::Plugin* plugin_;
  const clap::PluginGui* gui_;
  ClapHost& host_;
  platform::WindowId window_ = 0;
  bool shown_ = false;
  bool destroyed_ = false;  // the plug-in's gui is destroyed
  bool closed_ = false;
};

}  // namespace korvel::host::clap
