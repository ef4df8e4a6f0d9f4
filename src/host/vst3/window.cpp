#include "host/vst3/window.h"

#include <cstdint>

#include <fmt/format.h>

#include "host/run_loop.h"
#include "host/vst3/instance.h"
#include "host/vst3/run_loop.h"

namespace korvel::host::vst3 {

namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
constexpr int kOrigin = 160;

std::pair<int, int> size_of(vst3::IPlugView& view) {
  vst3::ViewRect rect{0, 0, 0, 0};
  if (view.getSize(&rect) != vst3::kResultOk) return {0, 0};
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// --- Frame

vst3::tresult Frame::resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) {
  if (view == nullptr || rect == nullptr) return vst3::kInvalidArgument;
  if (resize_) resize_(rect->right - rect->left, rect->bottom - rect->top);
  view->onSize(rect);
  return vst3::kResultOk;
}

vst3::tresult Frame::registerEventHandler(vst3::Linux::IEventHandler* handler, vst3::Linux::FileDescriptor fd) {
  return run_loop::add_handler(this, handler, fd);
}

vst3::tresult Frame::unregisterEventHandler(vst3::Linux::IEventHandler* handler) {
  return run_loop::remove_handler(handler);
}

vst3::tresult Frame::registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval milliseconds) {
  return run_loop::add_timer(this, handler, milliseconds);
}

vst3::tresult Frame::unregisterTimer(vst3::Linux::ITimerHandler* handler) { return run_loop::remove_timer(handler); }

// --- View

SizeCall View::resizer() const {
  vst3::IPtr<vst3::IPlugView> target = view;
  return [target](int width, int height) {
    if (!target) return;
    vst3::ViewRect rect{0, 0, width, height};
    target->onSize(&rect);
  };
}

Result<View> make_view(vst3::IEditController* controller, const std::string& class_name, SizeCall resize) {
  const std::string no_editor = fmt::format("{} has no editor of its own", class_name);
  if (controller == nullptr) return error(no_editor);
  auto view = vst3::IPtr<vst3::IPlugView>::adopt(controller->createView("editor"));
  if (!view) return error(no_editor);
  if (view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk) {
    return error(fmt::format("{}'s editor does not draw in a {} window", class_name, platform::kWindowSystem));
  }
  View made;
  made.frame = vst3::make_object<Frame>(std::move(resize));
  made.view = std::move(view);
  made.view->setFrame(made.frame.get());
  return made;
}

Result<View> make_view(Instance& instance, SizeCall resize) {
  return make_view(instance.controller(), instance.info().name, std::move(resize));
}

// --- Window

Result<std::unique_ptr<Window>> Window::open(const std::string& title, Instance& instance,
                                             std::function<void()> close_hook) {
  return open_with(
      title, [&instance](SizeCall resize) { return make_view(instance, std::move(resize)); }, std::move(close_hook));
}

Result<std::unique_ptr<Window>> Window::open_with(const std::string& title,
                                                  const std::function<Result<View>(SizeCall)>& make,
                                                  std::function<void()> close_hook) {
  if (!platform::on_main_thread()) return error("a plug-in's window opens on the main thread");
  if (Status connected = platform::connect_window_system(); !connected) return error(connected.message());

  auto slot = std::make_shared<Slot>();
  SizeCall resize_window = [slot](int width, int height) {
    std::lock_guard guard(slot->lock);
    if (slot->window && width > 0 && height > 0) platform::set_window_size(*slot->window, width, height);
  };
  auto made = make(std::move(resize_window));
  if (!made) return error(made.message());
  View view = std::move(*made);

  const auto [asked_w, asked_h] = size_of(*view.view);
  const bool resizable = view.view->canResize() == vst3::kResultOk;
  const bool sized = asked_w > 0 && asked_h > 0;

  platform::WindowSpec spec;
  spec.title = title;
  spec.x = kOrigin;
  spec.y = kOrigin;
  spec.width = sized ? asked_w : kDefaultWidth;
  spec.height = sized ? asked_h : kDefaultHeight;
  spec.resizable = resizable;
  auto window = platform::make_window(spec);
  if (!window) return error(window.message());
  platform::set_window_floating(*window, true);

  void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(*window));
  if (view.view->attached(parent, vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk) {
    run_loop::drop_owner(view.frame.get());
    platform::destroy_window(*window);
    return error("its editor would not open in the window");
  }
  view.attached = true;

  // A view that settles on its size only once attached gets that size.
  const auto [settled_w, settled_h] = size_of(*view.view);
  if (settled_w > 0 && settled_h > 0 && (settled_w != asked_w || settled_h != asked_h)) {
    platform::set_window_size(*window, settled_w, settled_h);
  }

  {
    std::lock_guard guard(slot->lock);
    slot->window = *window;
  }
  auto hooks = std::make_shared<Hooks>();
  hooks->close = std::move(close_hook);
  hooks->resize = view.resizer();
  set_hooks(*window, std::move(hooks));

  platform::show_window(*window);

  auto out = std::unique_ptr<Window>(new Window());
  out->window_ = *window;
  out->view_ = std::move(view);
  out->slot_ = std::move(slot);
  return out;
}

Window::~Window() { close(); }

std::pair<int, int> Window::size() const {
  if (closed_) return {0, 0};
  return platform::window_size(window_);
}

void Window::set_title(std::string_view title) {
  if (!closed_) platform::set_window_title(window_, title);
}

void Window::close() {
  if (closed_) return;
  closed_ = true;
  remove_hooks(window_);
  {
    std::lock_guard guard(slot_->lock);
    slot_->window.reset();
  }
  if (view_.view) {
    view_.view->setFrame(nullptr);
    if (view_.attached) view_.view->removed();
    view_.attached = false;
  }
  // Whatever the view left registered goes with it.
  run_loop::drop_owner(view_.frame.get());
  platform::destroy_window(window_);
  view_.frame.reset();
  view_.view.reset();
}

}  // namespace korvel::host::vst3
