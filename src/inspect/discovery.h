// Finding the plug-ins a command-line path names (of every format in the table, host/format.h), the
// target each is checked as, and checking the --target name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvel::inspect {

// A path that ends in a format's extension (any case), or that is not an existing folder, is the one
// plug-in; a folder gives the plug-ins found in it and up to `depth` levels of subfolders, sorted
// component by component. Never fails: a folder without plug-ins gives an empty list. Callers pass
// depth 2.
std::vector<std::filesystem::path> bundles_in(const std::filesystem::path& path, int depth);

// Appends the plug-ins in `folder` (in the order the system lists them),
// looking into subfolders while depth > 0 and never into a plug-in's own folder. Unreadable
// folders and entries are passed over silently, and so is a bundle that holds data alone (its
// format's `data_only`), such as an LV2 bundle of vocabularies or presets.
void walk(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& list);

// Whether `path` is something check can take: a plug-in of a format that holds its code (a .vst3
// bundle with its code for this system; a .clap, its shared object or a folder of that name holding
// <name>.so), or a folder to look for them in.
// Otherwise the one line that says what the path is and what korvel expected ("{} does not exist"
// for nothing there at all).
Status checkable(const std::filesystem::path& path);

// The target a plug-in is checked as: its format's ("clap-linux" for a .clap, any case), the first
// format's for a path of none.
std::string_view target_of(const std::filesystem::path& path);

// The plug-ins of `target`, all of them when there is none.
std::vector<std::filesystem::path> of_target(std::vector<std::filesystem::path> plugins,
                                             const std::optional<std::string>& target);

// What a folder without plug-ins has none of: the plural of the target's format (".clap plug-ins"),
// or of every format when no target is chosen (".vst3 bundles, .clap plug-ins or .lv2 bundles").
std::string plugins_wanted(const std::optional<std::string>& target);

// The target name when this build checks it, else the message saying which
// targets it does check.
Result<std::string> check_target(std::string_view name);

}  // namespace korvel::inspect
