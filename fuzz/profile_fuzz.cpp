// A profile file given with --profile, read from a file as the command line reads it. An accepted
// profile sets a chord or a CPU budget and says why, and its chord can be played.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/text.h"
#include "fuzz.h"
#include "rig/chord.h"
#include "run/profiles.h"

using korvel::fuzz::require;

namespace {

const std::string& profile_path() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("korvel-fuzz-profile-" + std::to_string(::getpid()));
    std::atexit([] { std::remove(profile_path().c_str()); });
    return p.string() + ".json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(profile_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto declared = korvel::read_declared(profile_path());
  if (!declared) {
    require(!declared.message().empty(), "a refused profile says why");
    return 0;
  }
  require(declared->chord || declared->cpu_budget, "a profile sets a chord or a CPU budget");
  require(!declared->why.empty() && korvel::trim(declared->why) == declared->why, "a profile says why");
  if (declared->chord) (void)korvel::rig::parse_chord_lenient(*declared->chord);
  return 0;
}
