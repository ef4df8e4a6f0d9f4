// Paths of the test plug-ins, and FAULTY_MODE for the Faulty one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixtures.h"
#include "support/scoped.h"

namespace korvel::rig::testing {

using ::korvel::testing::fixture;

using ::korvel::testing::FaultyMode;

}  // namespace korvel::rig::testing
