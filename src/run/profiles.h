// Profiles: the chord and CPU budget that fit one plug-in, built in or declared
// by its developer, always with the reason the defaults do not fit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvel {

struct Opts;

struct Profile {
  std::optional<double> cpu_budget;  // % of real time; absent means the default of 10
  std::optional<std::string> chord;  // "36,45,51"
  std::optional<std::string> why;
};

struct Declared {
  std::string path;  // as given on the command line
  std::string name;  // the file's name
  std::string why;   // trimmed, never empty
  std::optional<std::string> chord;
  std::optional<double> cpu_budget;
};

inline constexpr double kDefaultCpuBudget = 10;

// The built-in profiles, as the JSON text compiled into the program.
std::string_view builtin_profiles_text();

// The built-in profile of a bundle, looked up by its file name without extension.
std::optional<Profile> profile_for(const std::filesystem::path& bundle);

// The declared profile when one was given, else the bundle's built-in one.
std::optional<Profile> effective_profile(const Opts& opts);

// Reads and validates a profile file given with --profile.
Result<Declared> read_declared(const std::string& path);

}  // namespace korvel
