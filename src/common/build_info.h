// What this build is: the tool's version and the platform it was built for. The targets it checks
// are its formats' (host/format.h).
#pragma once


namespace korvel {

// The tool's version, the project's version in CMakeLists.txt. Defined in version.cpp alone, so a
// program can be linked with a version of its own (the release tests make a newer korvel so).
extern const char* const kVersion;

#if defined(__linux__)
inline constexpr const char* kReference = "Linux, x86-64";       // the reference platform it reports
inline constexpr const char* kReleasePlatform = "linux-x86_64";  // key in the release manifest
#else
#error "korvel has no platform layer for this system yet"
#endif

// Where the developer portal lives unless --server or KORVEL_SERVER says otherwise.
inline constexpr const char* kDefaultPortal = "https://portal.korvel.dev";

}  // namespace korvel
