#include "host/clap/gui.h"

#include <fmt/format.h>

#include "host/window_hooks.h"

namespace korvel::host::clap {

namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
constexpr int kOrigin = 160;
constexpr std::uint32_t kLargest = 1u << 15;

// A size an editor gave or took that a window can have.
bool usable(std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && width <= kLargest && height <= kLargest;
}

// The window's new size, from the user or the window manager, for an editor that can resize: the
// nearest size the editor takes (the new one when it adjusts none) is set on the main thread, and
// the window takes that size when it differs.
void take_window_size(const clap::Plugin* plugin, const clap::PluginGui* gui, platform::WindowId window, int width,
                      int height) {
  if (!platform::on_main_thread() || width <= 0 || height <= 0) return;
  const auto asked_w = static_cast<std::uint32_t>(width), asked_h = static_cast<std::uint32_t>(height);
  std::uint32_t w = asked_w, h = asked_h;
  const bool adjusted = gui->adjust_size != nullptr && gui->adjust_size(plugin, &w, &h);
  if (!adjusted || !usable(w, h)) {
    w = asked_w;
    h = asked_h;
  }
  if (gui->set_size != nullptr) (void)gui->set_size(plugin, w, h);
  if (w != asked_w || h != asked_h) platform::set_window_size(window, static_cast<int>(w), static_cast<int>(h));
}

}  // namespace

Result<std::unique_ptr<ClapEditor>> ClapEditor::open(const clap::Plugin* plugin, ClapHost& host,
                                                     const std::string& name, const std::string& title,
                                                     std::function<void()> close_hook) {
  if (!platform::on_main_thread()) return error("a plug-in's window opens on the main thread");
  const auto* gui = plugin->get_extension != nullptr
                        ? static_cast<const clap::PluginGui*>(plugin->get_extension(plugin, clap::kExtGui))
                        : nullptr;
  if (gui == nullptr || gui->is_api_supported == nullptr || gui->create == nullptr || gui->destroy == nullptr ||
      gui->set_parent == nullptr)
    return error(fmt::format("{} has no editor of its own", name));
  if (!gui->is_api_supported(plugin, clap::kWindowApiX11, false))
    return error(fmt::format("{}'s editor does not draw in a {} window", name, platform::kWindowSystem));
  if (Status connected = platform::connect_window_system(); !connected) return error(connected.message());

  if (!gui->create(plugin, clap::kWindowApiX11, false)) return error("its editor would not be made");
  std::unique_ptr<ClapEditor> editor(new ClapEditor(plugin, gui, host));
  // An X11 editor works in the display's own pixels: the scale is offered, and a refusal is
  // the format's way of saying so.
  if (gui->set_scale != nullptr) (void)gui->set_scale(plugin, 1.0);
  const bool resizable = gui->can_resize != nullptr && gui->can_resize(plugin);
  std::uint32_t width = 0, height = 0;
  bool sized = gui->get_size != nullptr && gui->get_size(plugin, &width, &height) && usable(width, height);
  // An editor with no size of its own that can resize is given the nearest it takes to the default,
  // and the window opens at the size the editor took.
  if (!sized && resizable && gui->set_size != nullptr) {
    width = kDefaultWidth;
    height = kDefaultHeight;
    if (gui->adjust_size != nullptr && !(gui->adjust_size(plugin, &width, &height) && usable(width, height))) {
      width = kDefaultWidth;
      height = kDefaultHeight;
    }
    sized = gui->set_size(plugin, width, height);
  }

  platform::WindowSpec spec;
  spec.title = title;
  spec.x = kOrigin;
  spec.y = kOrigin;
  spec.width = sized ? static_cast<int>(width) : kDefaultWidth;
  spec.height = sized ? static_cast<int>(height) : kDefaultHeight;
  spec.resizable = resizable;
  auto window = platform::make_window(spec);
  if (!window) {
    gui->destroy(plugin);
    editor->closed_ = true;
    return error(window.message());
  }
  platform::set_window_floating(*window, true);
  editor->window_ = *window;
  host.set_gui_window(*window);

  clap::Window parent{};
  parent.api = clap::kWindowApiX11;
  parent.x11 = static_cast<clap::XWindow>(*window);
  if (!gui->set_parent(plugin, &parent)) {
    editor->close();
    return error("its editor would not open in the window");
  }
  auto hooks = std::make_shared<Hooks>();
  hooks->close = std::move(close_hook);
  if (resizable) {
    hooks->resize = [plugin, gui, window = *window](int width, int height) {
      take_window_size(plugin, gui, window, width, height);
    };
  }
  set_hooks(*window, std::move(hooks));
  platform::show_window(*window);
  if (gui->show != nullptr) (void)gui->show(plugin);
  editor->shown_ = true;
  return editor;
}

ClapEditor::~ClapEditor() { close(); }

std::pair<int, int> ClapEditor::size() const {
  if (closed_) return {0, 0};
  return platform::window_size(window_);
}

void ClapEditor::take_requested_size() {
  if (closed_) return;
  const auto [width, height] = host_.gui_size();
  if (width > 0 && height > 0) platform::set_window_size(window_, static_cast<int>(width), static_cast<int>(height));
}

void ClapEditor::acknowledge_destroyed() {
  if (!closed_) end_gui(false);
}

void ClapEditor::end_gui(bool hide) {
  if (destroyed_) return;
  destroyed_ = true;
  if (window_ != 0) remove_hooks(window_);
  host_.set_gui_window(0);
  if (hide && shown_ && gui_->hide != nullptr) (void)gui_->hide(plugin_);
  gui_->destroy(plugin_);
}

void ClapEditor::close() {
  if (closed_) return;
  closed_ = true;
  end_gui(true);
  if (window_ != 0) platform::destroy_window(window_);
}

}  // namespace korvel::host::clap
