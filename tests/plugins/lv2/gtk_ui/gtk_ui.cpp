// A Gtk UI for the faults binary's "#divides" (GtkUi.so, beside Faults.so): a label of Gtk's own,
// 260 by 90 pixels, as its widget. It links no Gtk: it finds Gtk's calls in the process, where the
// host that shows a Gtk UI has loaded Gtk, so the one binary is a Gtk 2 UI or a Gtk 3 UI, whichever
// its Turtle says. Told its level (port 2) for the first time, it writes 0.25 back; its cleanup
// destroys its widget itself, as some UIs do (eg-sampler's), so a host that let the widget go
// before the cleanup brings the process down (a weak reference tells the cleanup so).
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#include <lv2/ui/ui.h>

namespace {

using LabelNew = void* (*)(const char*);
using SizeRequest = void (*)(void*, int, int);
using Destroy = void (*)(void*);
using WeakNotify = void (*)(void*, void*);
using WeakRef = void (*)(void*, WeakNotify, void*);

struct GtkUi {
  void* label = nullptr;
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  bool told = false;
  bool gone = false;  // the label was finalized
};

template <typename F>
F gtk_call(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

void label_gone(void* data, void*) { static_cast<GtkUi*>(data)->gone = true; }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const*) {
  const auto label_new = gtk_call<LabelNew>("gtk_label_new");
  const auto size_request = gtk_call<SizeRequest>("gtk_widget_set_size_request");
  if (label_new == nullptr || size_request == nullptr) return nullptr;  // no Gtk in this process
  auto* ui = new GtkUi;
  ui->label = label_new("korvel's Gtk UI");
  size_request(ui->label, 260, 90);
  ui->write = write;
  ui->controller = controller;
  if (const auto weak_ref = gtk_call<WeakRef>("g_object_weak_ref")) weak_ref(ui->label, label_gone, ui);
  *widget = ui->label;
  return ui;
}

void cleanup(LV2UI_Handle handle) {
  auto* ui = static_cast<GtkUi*>(handle);
  if (ui->gone) std::abort();  // its widget is no more: destroying it would be a use after free
  if (const auto weak_unref = gtk_call<WeakRef>("g_object_weak_unref")) weak_unref(ui->label, label_gone, ui);
  if (const auto destroy = gtk_call<Destroy>("gtk_widget_destroy")) destroy(ui->label);
  delete ui;
}

void port_event(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void*) {
  auto* ui = static_cast<GtkUi*>(handle);
  if (port != 2 || protocol != 0 || size != sizeof(float) || ui->told) return;
  ui->told = true;
  const float level = 0.25f;
  ui->write(ui->controller, 2, sizeof level, 0, &level);
}

const LV2UI_Descriptor kDescriptor = {"https://korvel.dev/plugins/lv2-faults#gtk-ui", instantiate, cleanup, port_event,
                                      nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
