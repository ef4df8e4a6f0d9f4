// The place Synth's editor view will be made. There is no editor yet: the host is
// told so by a null view.
#pragma once

#include "host/vst3/vst3.h"

namespace korvel::plugins::synth {

class Synth;

vst3::IPlugView* make_editor(Synth& synth, vst3::FIDString name);

}  // namespace korvel::plugins::synth
