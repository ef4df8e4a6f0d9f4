// Paths of the test plug-ins, and FAULTY_MODE for the Faulty one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvel::rig::testing {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(KORVEL_FIXTURES) / (name + ".vst3");
}

// Sets FAULTY_MODE for as long as it lives (Faulty reads it whenever it makes an instance).
class FaultyMode {
 public:
  explicit FaultyMode(const char* mode) { ::setenv("FAULTY_MODE", mode, 1); }
  ~FaultyMode() { ::unsetenv("FAULTY_MODE"); }
  FaultyMode(const FaultyMode&) = delete;
  FaultyMode& operator=(const FaultyMode&) = delete;
};

}  // namespace korvel::rig::testing
