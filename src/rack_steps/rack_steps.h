// The Korvel Rack steps of the plate features, which drive a private test copy of the host app: the
// rig leaves them to this room, so that only the programs that run the plate features link the app.
#pragma once

#include "app/app.h"

namespace korvel::rig {
class World;
}

namespace korvel::rack_steps {

// Gives the step table the rack steps' handlers; a scenario child calls it before its first step.
void give();

// The test copy of the host app a scenario has open, when it has one.
const app::App* app_of(const rig::World& world);

}  // namespace korvel::rack_steps
