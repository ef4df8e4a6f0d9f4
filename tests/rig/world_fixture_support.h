// Paths of the test plug-ins, and FAULTY_MODE for the Faulty one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scoped.h"

namespace korvel::rig::testing {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(KORVEL_FIXTURES) / (name + ".vst3");
}

using ::korvel::testing::FaultyMode;

}  // namespace korvel::rig::testing
