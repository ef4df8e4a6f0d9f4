// The X11 UI (ui:X11UI) korvel's LV2 plug-ins share: a child window of the host's ui:parent of the
// model's size, told to the host through ui:resize, drawn at each idle (ui:idleInterface). The
// model says the size, takes the control ports the host tells it and paints:
//   static constexpr int kWidth, kHeight;
//   void port_event(uint32_t port, float value, const Writer& write);
//   void paint(Painter& painter, unsigned ticks) const;
#pragma once

#include <cstdint>
#include <cstring>

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "common/x11_surface.h"

namespace korvel::plugins::lv2 {

// Writes a control input's new value to the host, as the user moving it would: inside a gesture
// (ui:touch) where the host offers one.
struct Writer {
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  const LV2UI_Touch* touch = nullptr;
  void operator()(uint32_t port, float value) const {
    if (touch != nullptr) touch->touch(touch->handle, port, true);
    write(controller, port, sizeof value, 0, &value);
    if (touch != nullptr) touch->touch(touch->handle, port, false);
  }
};

template <class Model>
struct X11Ui {
  X11Surface surface;
  Writer writer;
  Model model;
  unsigned ticks = 0;

  static LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                                  LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
      if (std::strcmp(features[i]->URI, LV2_UI__touch) == 0) touch = static_cast<const LV2UI_Touch*>(features[i]->data);
      if (std::strcmp(features[i]->URI, LV2_UI__parent) == 0) parent = features[i]->data;
      if (std::strcmp(features[i]->URI, LV2_UI__resize) == 0) resize = static_cast<const LV2UI_Resize*>(features[i]->data);
    }
    if (parent == nullptr) return nullptr;
    auto* ui = new X11Ui;
    ui->writer = {write, controller, touch};
    if (!ui->surface.open(reinterpret_cast<std::uintptr_t>(parent), Model::kWidth, Model::kHeight)) {
      delete ui;
      return nullptr;
    }
    if (resize != nullptr) resize->ui_resize(resize->handle, Model::kWidth, Model::kHeight);
    if (widget != nullptr) *widget = parent;
    return ui;
  }

  static void cleanup(LV2UI_Handle handle) { delete static_cast<X11Ui*>(handle); }

  static void port_event(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    auto* ui = static_cast<X11Ui*>(handle);
    if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
    float value = 0;
    std::memcpy(&value, buffer, sizeof value);
    ui->model.port_event(port, value, ui->writer);
  }

  static int idle(LV2UI_Handle handle) {
    auto* ui = static_cast<X11Ui*>(handle);
    ui->surface.take_events();
    ++ui->ticks;
    ui->surface.draw([ui](Painter& p) { ui->model.paint(p, ui->ticks); });
    return 0;
  }

  static const void* extension_data(const char* uri) {
    static const LV2UI_Idle_Interface kIdle = {idle};
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
  }

  static LV2UI_Descriptor descriptor(const char* uri) { return {uri, instantiate, cleanup, port_event, extension_data}; }
};

}  // namespace korvel::plugins::lv2
