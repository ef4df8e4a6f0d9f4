// SynthUI.so: Synth.lv2's X11 UI, "https://korvel.dev/plugins/synth#ui": Synth's editor picture (a
// wave, a bar per control input and a keyboard), following the control ports the host tells it.
#include "lv2/common/x11_ui.h"
#include "synth/editor_paint.h"

namespace {

namespace s = korvel::plugins::synth;
using korvel::plugins::lv2::Writer;

struct SynthModel {
  static constexpr int kWidth = s::kEditorWidth;
  static constexpr int kHeight = s::kEditorHeight;
  static constexpr uint32_t kFirstControl = 3;  // Volume, Mod, Bend, Release, All Notes Off: kParams order

  double values[s::kParamCount] = {};

  SynthModel() {
    for (int i = 0; i < s::kParamCount; ++i) values[i] = s::kParams[i].default_normalized;
  }
  void port_event(uint32_t port, float v, const Writer&) {
    if (port < kFirstControl || port >= kFirstControl + s::kParamCount) return;
    const int i = static_cast<int>(port - kFirstControl);
    values[i] = s::to_normalized(s::kParams[i].id, v);
  }
  void paint(korvel::plugins::Painter& p, unsigned ticks) const { s::paint_editor(p, kWidth, kHeight, ticks, values); }
};

using Ui = korvel::plugins::lv2::X11Ui<SynthModel>;
const LV2UI_Descriptor kDescriptor = Ui::descriptor("https://korvel.dev/plugins/synth#ui");

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
