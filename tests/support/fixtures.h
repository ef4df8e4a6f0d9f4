// Where the build puts the test plug-ins.
#pragma once

#include <filesystem>
#include <string>

namespace korvel::testing {

// <build>/fixtures/<name>.vst3: korvel's own test plug-ins and the JUCE-made ones.
inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(KORVEL_FIXTURES) / (name + ".vst3");
}

// <build>/fixtures/<name>.clap: the CLAP twins of korvel's own test plug-ins.
inline std::filesystem::path clap_fixture(const std::string& name) {
  return std::filesystem::path(KORVEL_FIXTURES) / (name + ".clap");
}

// <build>/fixtures/<name>.lv2: the LV2 twins of korvel's own test plug-ins.
inline std::filesystem::path lv2_fixture(const std::string& name) {
  return std::filesystem::path(KORVEL_FIXTURES) / (name + ".lv2");
}

}  // namespace korvel::testing
