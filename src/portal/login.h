// Sign-in by device code, with the clock its polling waits on.
#pragma once

#include <string>
#include <vector>

#include "portal/clock.h"

namespace korvel::portal {

int login(const std::vector<std::string>& args, Clock& clock);

}  // namespace korvel::portal
