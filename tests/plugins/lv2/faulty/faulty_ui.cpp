// FaultyUI.so: Faulty.lv2's X11 UI, "https://korvel.dev/plugins/faulty#ui": Faulty's editor picture
// (its trim as a bar and a moving square), following the Trim port the host tells it. It has none of
// the VST3 editor's modes: it is there so that the editor feature opens and closes a real UI.
#include "faulty/editor_paint.h"
#include "lv2/common/x11_ui.h"

namespace {

namespace f = korvel::plugins::faulty;
using korvel::plugins::lv2::Writer;

struct FaultyModel {
  static constexpr int kWidth = f::kEditorWidth;
  static constexpr int kHeight = f::kEditorHeight;
  static constexpr uint32_t kTrim = 4;

  double trim = 0.5;

  void port_event(uint32_t port, float v, const Writer&) {
    if (port == kTrim) trim = (v + 12.0) / 24.0;
  }
  void paint(korvel::plugins::Painter& p, unsigned ticks) const { f::paint_editor(p, kWidth, kHeight, ticks, trim); }
};

using Ui = korvel::plugins::lv2::X11Ui<FaultyModel>;
const LV2UI_Descriptor kDescriptor = Ui::descriptor("https://korvel.dev/plugins/faulty#ui");

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
