// The host's component handler as the controller last received it, for the mode
// "restart-in-process", whose processor calls it from process.
#pragma once

#include "host/vst3/vst3.h"

namespace korvel::plugins::faulty {

void keep_host_handler(vst3::IComponentHandler* handler);
// Borrowed; null when the controller has none.
vst3::IComponentHandler* host_handler();

}  // namespace korvel::plugins::faulty
