// Gain's editor: an X11 view that shows the gain, mix and trim as bars and a sweep
// that the host's run-loop timer moves along.
#pragma once

#include "host/vst3/vst3.h"

namespace korvel::plugins::gain {

class Controller;

// A new view (one reference for the caller) for the name "editor"; nothing for any other.
vst3::IPlugView* make_editor(Controller& controller, vst3::FIDString name);

}  // namespace korvel::plugins::gain
