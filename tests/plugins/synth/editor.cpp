#include "synth/editor.h"

namespace korvel::plugins::synth {

vst3::IPlugView* make_editor(Synth&, vst3::FIDString) { return nullptr; }

}  // namespace korvel::plugins::synth
