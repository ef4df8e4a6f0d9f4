// What this build is and checks: the tool's version and the plug-in target of
// the platform it was built for.
#pragma once

#include <array>
#include <string_view>

namespace korvel {

// The tool's version, the project's version in CMakeLists.txt. Defined in version.cpp alone, so a
// program can be linked with a version of its own (the release tests make a newer korvel so).
extern const char* const kVersion;

#if defined(__linux__)
// The targets this build checks, in the order its reports list them: a .vst3 bundle is checked as
// the first, a .clap plug-in as the second.
inline constexpr std::array<std::string_view, 2> kTargets = {"vst3-linux", "clap-linux"};
inline constexpr const char* kTargetsText = "vst3-linux, clap-linux";  // kTargets joined by ", "
inline constexpr const char* kReference = "Linux, x86-64";       // the reference platform it reports
inline constexpr const char* kReleasePlatform = "linux-x86_64";  // key in the release manifest
#else
#error "korvel has no platform layer for this system yet"
#endif

// Where the developer portal lives unless --server or KORVEL_SERVER says otherwise.
inline constexpr const char* kDefaultPortal = "https://portal.korvel.dev";

}  // namespace korvel
