// The stress group carried inside the program: what real hosts do to a plug-in that the
// certification suite does not, each case within what the format allows a host to do.
#pragma once

#include <span>

#include "cli/suite.h"

namespace korvel {

// The built-in stress features, tagged @stress, in their fixed order.
std::span<const SuiteEntry> stress_features();

}  // namespace korvel
