// Finding the .vst3 bundles a command-line path names, and checking the
// --target name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvel::inspect {

// A path whose extension is "vst3" (any case), or that is not an existing
// folder, is the one bundle; a folder gives the bundles found in it and up to
// `depth` levels of subfolders, sorted component by component. Never fails: a
// folder without bundles gives an empty list. Callers pass depth 2.
std::vector<std::filesystem::path> bundles_in(const std::filesystem::path& path, int depth);

// Appends the bundles in `folder` (in the order the system lists them),
// looking into subfolders while depth > 0 and never into a bundle. Unreadable
// folders and entries are passed over silently.
void walk(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& list);

// Whether `path` is something check can take: a .vst3 bundle with its code for this system, or a
// folder to look for bundles in. Otherwise the one line that says what the path is and what korvel
// expected ("{} does not exist" for nothing there at all).
Status checkable(const std::filesystem::path& path);

// The target name when this build checks it, else the message saying which
// targets it does check.
Result<std::string> check_target(std::string_view name);

}  // namespace korvel::inspect
