// GainUI.so: Gain.lv2's X11 UI, "https://korvel.dev/plugins/gain#ui": Gain's editor picture (its bars
// for gain, mix and trim), following the control ports the host tells it. So that a test sees
// what a UI writes reach the plug-in, the first time it is told Mode is Invert it writes Mix 50 %,
// as if the user had moved that bar. Built again as MultiUI.so, the one UI of Multi.lv2's plug-ins,
// under its own URI (KORVEL_LV2_MULTI_UI).
#include "gain/editor_paint.h"
#include "lv2/common/x11_ui.h"

namespace {

namespace g = korvel::plugins::gain;
using korvel::plugins::lv2::Writer;

struct GainModel {
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 240;
  enum PortIndex : uint32_t { kGain = 4, kMix = 5, kMode = 6, kTrim = 7 };

  g::EditorValues values;
  bool wrote_mix = false;

  void port_event(uint32_t port, float v, const Writer& write) {
    if (port == kGain) values.gain = (v + 60.0) / 72.0;
    if (port == kMix) values.mix = v / 100.0;
    if (port == kTrim) values.trim = (v + 12.0) / 24.0;
    if (port == kMode && v == 2.0f && !wrote_mix) {
      wrote_mix = true;
      write(kMix, 50.0f);
    }
  }
  void paint(korvel::plugins::Painter& p, unsigned ticks) const { g::paint_editor(p, kWidth, kHeight, ticks, values); }
};

using Ui = korvel::plugins::lv2::X11Ui<GainModel>;
#ifdef KORVEL_LV2_MULTI_UI
const LV2UI_Descriptor kDescriptor = Ui::descriptor("https://korvel.dev/plugins/multi#ui");
#else
const LV2UI_Descriptor kDescriptor = Ui::descriptor("https://korvel.dev/plugins/gain#ui");
#endif

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
