#include "host/lv2/ui.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>

#include "host/lv2/world.h"
#include "host/run_loop.h"
#include "host/window_hooks.h"
#include "platform/module.h"
#include "platform/toolkit.h"

namespace korvel::host::lv2 {

namespace {

constexpr int kDefaultWidth = 400;
constexpr int kDefaultHeight = 300;
constexpr int kOrigin = 160;
constexpr int kLargest = 1 << 15;

// What a UI is shown in: korvel's X11 window, into which it embeds (ui:parent), or a toolkit's
// top-level window holding its widget.
struct Container {
  const char* container;                     // the host's UI type, as suil takes it
  std::optional<platform::Toolkit> toolkit;  // none: korvel's own window
};

constexpr Container kContainers[] = {
    {LV2_UI__X11UI, std::nullopt},
    {LV2_UI__GtkUI, platform::Toolkit::gtk2},
    {LV2_UI__Gtk3UI, platform::Toolkit::gtk3},
};

struct Choice {
  const LilvUI* ui = nullptr;
  const LilvNode* type = nullptr;  // the UI's own type
  Container host{};
};

// The plug-in's first UI of the first container's type: an X11 one, embedded in korvel's window,
// else a Gtk 2 one, else a Gtk 3 one, each in its Gtk's window. A UI is shown as it is, never
// wrapped by suil into another kind's container: suil's wrapper of a Qt 5 UI into a Gtk window
// leaves the Qt application to the host, and the ones of X11 UIs are not needed.
Choice choose(World& w, const LilvUIs* uis) {
  for (const Container& c : kContainers) {
    LilvNode* host = lilv_new_uri(w.world, c.container);
    Choice found;
    LILV_FOREACH (uis, it, uis) {
      const LilvUI* ui = lilv_uis_get(uis, it);
      const LilvNode* type = nullptr;
      if (lilv_ui_is_supported(ui, suil_ui_supported, host, &type) > 0 && type != nullptr && lilv_node_equals(type, host)) {
        found = {ui, type, c};
        break;
      }
    }
    lilv_node_free(host);
    if (found.ui != nullptr) return found;
  }
  return {};
}

// Whether one of the UIs is a Qt 5 one.
bool has_qt5(World& w, const LilvUIs* uis) {
  LilvNode* qt5 = lilv_new_uri(w.world, LV2_UI__Qt5UI);
  bool found = false;
  LILV_FOREACH (uis, it, uis) found = found || lilv_ui_is_a(lilv_uis_get(uis, it), qt5);
  lilv_node_free(qt5);
  return found;
}

// "Gtk", "Gtk 3": the kind of UI a Gtk type is, for messages.
std::string kind_of(const std::string& type) { return type == LV2_UI__Gtk3UI ? "Gtk 3" : "Gtk"; }

}  // namespace

Result<std::unique_ptr<Ui>> Ui::open(Instance& instance, const std::string& title, std::function<void()> close_hook) {
  if (!platform::on_main_thread()) return error("a plug-in's window opens on the main thread");
  const PluginInfo& info = instance.info();
  Core& core = *instance.core();
  if (core.instance == nullptr) return error(fmt::format("{}: its editor opens only while it lives", info.name));

  World& w = world();
  std::unique_lock guard(w.lock);
  LilvUIs* uis = lilv_plugin_get_uis(info.plugin);
  if (uis == nullptr || lilv_uis_size(uis) == 0) {
    lilv_uis_free(uis);
    return error(fmt::format("{} has no editor of its own", info.name));
  }
  const Choice choice = choose(w, uis);
  if (choice.ui == nullptr) {
    const bool qt5 = has_qt5(w, uis);
    lilv_uis_free(uis);
    if (qt5) return error(fmt::format("{}'s editor is a Qt 5 UI, which korvel does not show", info.name));
    return error(fmt::format("{}'s editor does not draw in a {} window", info.name, platform::kWindowSystem));
  }
  const std::string ui_uri = text_of(lilv_ui_get_uri(choice.ui));
  const std::string ui_type = text_of(choice.type);
  const std::string bundle = path_of(lilv_ui_get_bundle_uri(choice.ui));
  const std::string binary = path_of(lilv_ui_get_binary_uri(choice.ui));
  lilv_uis_free(uis);
  guard.unlock();
  if (Status connected = platform::connect_window_system(); !connected) return error(connected.message());
  if (choice.host.toolkit) {
    if (Status started = platform::start_toolkit(*choice.host.toolkit); !started)
      return error(fmt::format("{}'s editor is a {} UI, and {}", info.name, kind_of(ui_type), started.message()));
  }

  std::unique_ptr<Ui> made(new Ui(instance));
  Ui& ui = *made;
  ui.close_hook_ = std::move(close_hook);
  platform::WindowSpec spec;
  spec.title = title;
  spec.x = kOrigin;
  spec.y = kOrigin;
  spec.width = kDefaultWidth;
  spec.height = kDefaultHeight;
  spec.resizable = false;
  if (!choice.host.toolkit) {
    auto window = platform::make_window(spec);
    if (!window) return error(window.message());
    ui.window_ = *window;
  }

  ui.data_access_.data_access = core.instance->lv2_descriptor->extension_data;
  Urids& u = urids();
  ui.features_ = {{
      {LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(ui.window_))},
      {LV2_UI__resize, &ui.resize_},
      {LV2_UI__touch, &ui.touch_},
      {LV2_UI__requestValue, &ui.request_},
      {LV2_UI__idleInterface, nullptr},
      {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(core.instance)},
      {LV2_DATA_ACCESS_URI, &ui.data_access_},
      {LV2_URID__map, u.map_feature()},
      {LV2_URID__unmap, u.unmap_feature()},
      {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(core.features->options())},
  }};
  // A UI in a toolkit's window gives its widget, and has no parent to be given.
  std::size_t listed = 0;
  for (std::size_t i = choice.host.toolkit ? 1 : 0; i < ui.features_.size(); ++i) ui.list_[listed++] = &ui.features_[i];
  ui.list_[listed] = nullptr;

  ui.event_transfer_ = u.map(LV2_ATOM__eventTransfer);
  ui.told_.assign(instance.ports().size(), 0.0f);  // the UI may write while it is made
  ui.told_once_.assign(instance.ports().size(), false);
  // The UI's code stays loaded once it closes, as plug-in code does: suil unloads it with each
  // instance, and a library it brings in (one that registers types with GLib, say) does not survive
  // being unloaded and loaded again.
  (void)platform::load_code_file(binary);
  ui.host_ = suil_host_new(write_fn, index_fn, nullptr, nullptr);
  ui.ui_ = suil_instance_new(ui.host_, &ui, choice.host.container, info.uri.c_str(), ui_uri.c_str(), ui_type.c_str(), bundle.c_str(),
                             binary.c_str(), ui.list_.data());
  if (ui.ui_ == nullptr) {
    ui.close();
    return error("its editor would not be made");
  }
  ui.idle_ = static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(ui.ui_, LV2_UI__idleInterface));
  run_loop::on_every_pass(&ui, [&ui] { ui.every_pass(); });
  instance.listen_to_atoms(true);
  ui.every_pass();  // the UI learns every control port's value before it shows
  // a person closing the window asks the host, which closes the editor when it will
  const auto asked_to_close = [&ui] {
    if (ui.close_hook_) ui.close_hook_();
  };
  if (choice.host.toolkit) {
    ui.widget_ = suil_instance_get_widget(ui.ui_);
    platform::hold_toolkit_widget(ui.widget_);
    auto window = platform::make_toolkit_window(spec, ui.widget_, asked_to_close);
    if (!window) {
      ui.close();
      return error(fmt::format("its editor would not be shown: {}", window.message()));
    }
    ui.window_ = *window;
  }
  auto hooks = std::make_shared<Hooks>();
  hooks->close = asked_to_close;
  set_hooks(ui.window_, std::move(hooks));
  if (!choice.host.toolkit) platform::show_window(ui.window_);  // a toolkit's window shows as it is made
  return made;
}

Ui::~Ui() { close(); }

std::pair<int, int> Ui::size() const { return closed_ ? std::pair<int, int>{0, 0} : platform::window_size(window_); }

void Ui::close() {
  if (closed_) return;
  closed_ = true;
  instance_.listen_to_atoms(false);
  run_loop::drop_owner(this);
  if (window_ != 0) remove_hooks(window_);
  // A toolkit's window goes first, leaving the UI's widget whole and held for the UI's own cleanup.
  if (widget_ != nullptr && window_ != 0) platform::destroy_window(window_);
  if (widget_ != nullptr) window_ = 0;
  if (ui_ != nullptr) suil_instance_free(ui_);
  ui_ = nullptr;
  if (host_ != nullptr) suil_host_free(host_);
  host_ = nullptr;
  platform::drop_toolkit_widget(widget_);
  widget_ = nullptr;
  if (window_ != 0) platform::destroy_window(window_);
  window_ = 0;
}

void Ui::every_pass() {
  if (closed_ || ui_ == nullptr) return;
  for (const Port& p : instance_.ports()) {
    if (p.kind != PortKind::control) continue;
    const float value = p.input ? instance_.host_value(p.index) : instance_.value(p.index);
    if (told_once_[p.index] && told_[p.index] == value) continue;
    told_once_[p.index] = true;
    told_[p.index] = value;
    suil_instance_port_event(ui_, p.index, sizeof value, 0, &value);
  }
  std::uint32_t port = 0;
  while (instance_.take_atom(port, atom_))
    suil_instance_port_event(ui_, port, static_cast<std::uint32_t>(atom_.size()), event_transfer_, atom_.data());
  if (idle_ != nullptr && idle_->idle(suil_instance_get_handle(ui_)) != 0 && close_hook_) close_hook_();
}

void Ui::write_fn(SuilController controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* buffer) {
  auto* self = static_cast<Ui*>(controller);
  if (self == nullptr || buffer == nullptr) return;
  if (protocol == self->event_transfer_ && size >= sizeof(LV2_Atom)) {
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (sizeof(LV2_Atom) + atom->size <= size) (void)self->instance_.send_atom(port, atom);
    return;
  }
  if (protocol != 0 || size != sizeof(float) || port >= self->instance_.ports().size()) return;
  if (!self->instance_.ports()[port].control_input()) return;
  float value = 0;
  std::memcpy(&value, buffer, sizeof value);
  self->instance_.set_host_value(port, value);
  self->told_[port] = value;  // the UI knows what it wrote
  self->told_once_[port] = true;
}

void Ui::touch_fn(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
  auto* self = static_cast<Ui*>(handle);
  if (self == nullptr || self->closed_) return;
  auto& held = self->touching_;
  const auto found = std::find(held.begin(), held.end(), port);
  if (grabbed && found == held.end()) held.push_back(port);
  if (!grabbed && found != held.end()) {
    held.erase(found);
    ++self->gestures_;
  }
}

LV2UI_Request_Value_Status Ui::request_fn(LV2UI_Feature_Handle, LV2_URID, LV2_URID, const LV2_Feature* const*) {
  // korvel runs no dialog to ask the user for a value
  return LV2UI_REQUEST_VALUE_ERR_UNSUPPORTED;
}

std::uint32_t Ui::index_fn(SuilController controller, const char* symbol) {
  auto* self = static_cast<Ui*>(controller);
  if (self == nullptr || symbol == nullptr) return LV2UI_INVALID_PORT_INDEX;
  for (const Port& p : self->instance_.ports())
    if (p.symbol == symbol) return p.index;
  return LV2UI_INVALID_PORT_INDEX;
}

int Ui::resize_fn(LV2UI_Feature_Handle handle, int width, int height) {
  auto* self = static_cast<Ui*>(handle);
  if (self == nullptr || self->closed_ || width <= 0 || height <= 0 || width > kLargest || height > kLargest) return 1;
  platform::set_window_size(self->window_, width, height);
  return 0;
}

}  // namespace korvel::host::lv2
