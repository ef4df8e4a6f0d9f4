#include "gain/editor.h"

namespace korvel::plugins::gain {

vst3::IPlugView* make_editor(Controller&, vst3::FIDString) { return nullptr; }

}  // namespace korvel::plugins::gain
