// A VST3 plug-in's own editor in a native window: the instance's controller makes its view,
// the host makes a top-level window, attaches the view to it, keeps the window's size
// and the view's size in step in both directions and takes everything down again.
// Main thread only; the window draws and delivers its events while `pump` runs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "host/plugin.h"
#include "host/vst3/controller.h"
#include "host/vst3/object.h"
#include "host/vst3/view.h"
#include "host/window_hooks.h"
#include "platform/window.h"

namespace korvel::host::vst3 {

class Instance;

// The host side of a view's IPlugFrame, and on Linux the run loop it offers the view.
class Frame final : public vst3::Object<vst3::IPlugFrame, vst3::Linux::IRunLoop> {
 public:
  explicit Frame(SizeCall resize) : resize_(std::move(resize)) {}

  // A null view or rect answers kInvalidArgument; otherwise the window takes the size,
  // then the view is told with onSize.
  vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) override;

  vst3::tresult registerEventHandler(vst3::Linux::IEventHandler* handler, vst3::Linux::FileDescriptor fd) override;
  vst3::tresult unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;
  vst3::tresult registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval milliseconds) override;
  vst3::tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) override;

 private:
  SizeCall resize_;
};

// An editor view made by `make_view`.
struct View {
  vst3::IPtr<vst3::IPlugView> view;
  vst3::IPtr<Frame> frame;
  bool attached = false;

  // Tells the view a new size with onSize (0, 0, width, height).
  SizeCall resizer() const;
};

// The instance's editor view with a frame that calls `resize` when the view asks for a
// new size. "{} has no editor of its own", "{}'s editor does not draw in a X11 window".
Result<View> make_view(Instance& instance, SizeCall resize);
// The same for a controller of the class named `class_name`.
Result<View> make_view(vst3::IEditController* controller, const std::string& class_name, SizeCall resize);

class Window final : public Editor {
 public:
  // Opens the instance's editor in a new window titled `title`; `close_hook` runs when
  // the user asks the window to close, which never closes it.
  static Result<std::unique_ptr<Window>> open(const std::string& title, Instance& instance,
                                              std::function<void()> close_hook);
  // The same with the view made by `make` (given the resize call of the window).
  static Result<std::unique_ptr<Window>> open_with(const std::string& title,
                                                   const std::function<Result<View>(SizeCall)>& make,
                                                   std::function<void()> close_hook);

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();  // closes

  // The content size in points (pixels here); (0, 0) once closed.
  std::pair<int, int> size() const override;
  void set_title(std::string_view title) override;
  // Detaches the view, destroys the window and releases the plug-in's objects. Once.
  void close() override;

  platform::WindowId id() const { return window_; }
  bool closed() const { return closed_; }

 private:
  // Where the view's resize requests go: the window once it is there.
  struct Slot {
    std::mutex lock;
    std::optional<platform::WindowId> window;
  };

  Window() = default;

  platform::WindowId window_ = 0;
  View view_;
  std::shared_ptr<Slot> slot_;
  bool closed_ = false;
};

}  // namespace korvel::host::vst3
