// An LV2 plug-in's own UI, through suil, on the main thread: an X11 UI (ui:X11UI) embedded in a
// top-level window of korvel's; else a Gtk UI (ui:GtkUI, ui:Gtk3UI) as its widget in a top-level
// window of that Gtk's, loaded at run time, as a host whose own windows are Gtk's shows it. The UI
// gets ui:parent (korvel's window, for an X11 UI), ui:resize, ui:idleInterface, ui:touch,
// ui:requestValue, instance-access, data-access, urid:map, urid:unmap and the plug-in's
// options:options. At every pass of the run loop the UI is told the control ports whose values
// changed and the events the plug-in wrote into its atom outputs (port_event, the latter as
// atom:eventTransfer), and its idle runs; what the UI writes to a control input becomes the host's
// value for the next block, and an atom it writes to an atom input (atom:eventTransfer) goes in at
// the start of the next block. ui:touch is the UI's gesture on a port, begun and ended, as the
// other formats' editors begin and end an edit; ui:requestValue is answered that korvel asks the
// user for no value.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <lv2/data-access/data-access.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include "common/result.h"
#include "host/lv2/instance.h"
#include "platform/window.h"

namespace korvel::host::lv2 {

class Ui {
 public:
  // The UI of `instance` in a new window titled `title`: "{} has no editor of its own", "{}'s
  // editor does not draw in a X11 window", "{}'s editor is a Qt 5 UI, which korvel does not show",
  // "{}'s editor is a Gtk UI, and this machine has no Gtk 2 (libgtk-x11-2.0.so.0) to show it", "its
  // editor would not be made"; nothing is left behind.
  // `close_hook` runs when the user asks the window to close (or the UI's idle says it closed),
  // which never closes it.
  static Result<std::unique_ptr<Ui>> open(Instance& instance, const std::string& title, std::function<void()> close_hook);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;
  ~Ui();  // closes

  platform::WindowId window() const { return window_; }
  // The content size in pixels; (0, 0) once closed.
  std::pair<int, int> size() const;
  // The UI goes (suil_instance_free), then the window. Once.
  void close();
  // The gestures the UI ended (ui:touch), and the ports it holds in one now.
  std::uint64_t gestures() const { return gestures_; }
  const std::vector<std::uint32_t>& touching() const { return touching_; }

 private:
  explicit Ui(Instance& instance) : instance_(instance) {}
  static void write_fn(SuilController controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* buffer);
  static std::uint32_t index_fn(SuilController controller, const char* symbol);
  static int resize_fn(LV2UI_Feature_Handle handle, int width, int height);
  static void touch_fn(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed);
  static LV2UI_Request_Value_Status request_fn(LV2UI_Feature_Handle handle, LV2_URID key, LV2_URID type,
                                               const LV2_Feature* const* features);
  // Port events for the control ports that changed, then the UI's idle.
  void every_pass();

  Instance& instance_;
  SuilHost* host_ = nullptr;
  SuilInstance* ui_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  platform::WindowId window_ = 0;
  void* widget_ = nullptr;  // a Gtk UI's widget, which its window holds
  std::function<void()> close_hook_;
  std::vector<float> told_;       // per port: the value the UI was last told
  std::vector<bool> told_once_;
  LV2UI_Resize resize_{this, resize_fn};
  LV2UI_Touch touch_{this, touch_fn};
  LV2UI_Request_Value request_{this, request_fn};
  LV2_Extension_Data_Feature data_access_{};
  std::array<LV2_Feature, 10> features_{};
  std::array<const LV2_Feature*, 11> list_{};
  std::uint32_t event_transfer_ = 0;  // atom:eventTransfer's URID
  std::vector<std::uint8_t> atom_;    // an atom for the UI as it is taken
  std::uint64_t gestures_ = 0;
  std::vector<std::uint32_t> touching_;
  bool closed_ = false;
};

}  // namespace korvel::host::lv2
