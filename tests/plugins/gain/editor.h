// The place Gain's editor view will be made. There is no editor yet: the host is
// told so by a null view.
#pragma once

#include "host/vst3/vst3.h"

namespace korvel::plugins::gain {

class Controller;

vst3::IPlugView* make_editor(Controller& controller, vst3::FIDString name);

}  // namespace korvel::plugins::gain
