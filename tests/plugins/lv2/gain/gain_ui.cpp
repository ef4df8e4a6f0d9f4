// GainUI.so: Gain.lv2's X11 UI (ui:X11UI), "https://korvel.dev/plugins/gain#ui", written against the
// installed LV2 headers: Gain's editor picture (its bars for gain, mix and trim) in a child window
// of the host's ui:parent, drawn at each idle (ui:idleInterface), its size told through ui:resize.
// It follows the control ports the host tells it (port_event); and, so that a test sees what a UI
// writes reach the plug-in, the first time it is told Mode is Invert it writes Mix 50 %, as if
// the user had moved that bar.
#include <cstdint>
#include <cstring>

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "common/x11_surface.h"
#include "gain/editor_paint.h"

namespace {

namespace g = korvel::plugins::gain;

constexpr int kWidth = 400;
constexpr int kHeight = 240;
enum PortIndex : uint32_t { kGain = 4, kMix = 5, kMode = 6, kTrim = 7 };

struct GainUi {
  korvel::plugins::X11Surface surface;
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  g::EditorValues values;
  unsigned ticks = 0;
  bool wrote_mix = false;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  void* parent = nullptr;
  const LV2UI_Resize* resize = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_UI__parent) == 0) parent = features[i]->data;
    if (std::strcmp(features[i]->URI, LV2_UI__resize) == 0) resize = static_cast<const LV2UI_Resize*>(features[i]->data);
  }
  if (parent == nullptr) return nullptr;
  auto* ui = new GainUi;
  ui->write = write;
  ui->controller = controller;
  if (!ui->surface.open(reinterpret_cast<std::uintptr_t>(parent), kWidth, kHeight)) {
    delete ui;
    return nullptr;
  }
  if (resize != nullptr) resize->ui_resize(resize->handle, kWidth, kHeight);
  if (widget != nullptr) *widget = parent;
  return ui;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<GainUi*>(handle); }

void port_event(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  auto* ui = static_cast<GainUi*>(handle);
  if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
  float v = 0;
  std::memcpy(&v, buffer, sizeof v);
  switch (port) {
    case kGain: ui->values.gain = (v + 60.0) / 72.0; break;
    case kMix: ui->values.mix = v / 100.0; break;
    case kTrim: ui->values.trim = (v + 12.0) / 24.0; break;
    case kMode:
      if (v == 2.0f && !ui->wrote_mix) {
        ui->wrote_mix = true;
        const float half = 50.0f;
        ui->write(ui->controller, kMix, sizeof half, 0, &half);
      }
      break;
    default: break;
  }
}

int idle(LV2UI_Handle handle) {
  auto* ui = static_cast<GainUi*>(handle);
  ui->surface.take_events();
  ++ui->ticks;
  ui->surface.draw([ui](korvel::plugins::Painter& p) { g::paint_editor(p, kWidth, kHeight, ui->ticks, ui->values); });
  return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extension_data(const char* uri) { return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr; }

const LV2UI_Descriptor kDescriptor = {"https://korvel.dev/plugins/gain#ui", instantiate, cleanup, port_event, extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
