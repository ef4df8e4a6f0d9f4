// The groups of features a check may run besides the certification suite, in the order they run:
// each has a member of its own in the journal ({"failed", "hash", "name", ...}) and in the report
// JSON, and its features are marked with "group". Their failures count; they never change the
// suite's verdict or badge.
#pragma once

#include <array>
#include <string_view>

namespace korvel::report {

inline constexpr std::string_view kStressGroup = "stress";  // what real hosts do besides
inline constexpr std::string_view kClaimsGroup = "claims";  // what a plug-in tells its host, against what it does
inline constexpr std::array<std::string_view, 2> kGroups = {kStressGroup, kClaimsGroup};

}  // namespace korvel::report
