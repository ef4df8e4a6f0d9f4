// Synth's editor: an X11 view with a keyboard and a level bar for each parameter, and
// a wave that the host's run-loop timer moves along.
#pragma once

#include "host/vst3/vst3.h"

namespace korvel::plugins::synth {

class Synth;

// A new view (one reference for the caller) for the name "editor"; nothing for any other.
vst3::IPlugView* make_editor(Synth& synth, vst3::FIDString name);

}  // namespace korvel::plugins::synth
