// Finding the plug-ins a command-line path names (of every format in the table, host/format.h), the
// target each is checked as, and checking the --target name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/format.h"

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

// A folder that a format's hosts look in for installed plug-ins, and what is there.
struct InstallPlace {
  const host::Format* format = nullptr;
  std::filesystem::path folder;
  bool there = false;       // the folder exists
  std::size_t plugins = 0;  // the plug-ins of its format found in it (up to `depth` levels below)
};

// What `check --installed` checks: every plug-in of the places, once.
struct Installed {
  std::vector<InstallPlace> places;            // each format's, the formats in the table's order
  std::vector<std::filesystem::path> plugins;  // in the order the places were read, each once
  std::size_t found_again = 0;                 // plug-ins found more than once: by another path to the same
                                               // file or folder (a link), or in two places
};

// The folders the format's hosts read (its `installed` places): the variable's, when it is set
// (empty entries passed over), then the folders, unless the variable's are read alone. "~/" is read
// below $HOME (no such folder when HOME is not set); the folders that begin with "/" are read below
// `root` instead of "/" when it is given (tests pass a folder of their own).
std::vector<std::filesystem::path> install_folders(const host::Format& format, const std::filesystem::path& root = "/");

// The plug-ins installed for the target's format, or for every format when there is none: each
// place's, as `bundles_in` finds them to a depth of 2, keeping those of the place's format. A
// plug-in whose real path (links followed) was found already is counted in its place, not checked
// again.
Installed find_installed(const std::optional<std::string>& target, const std::filesystem::path& root = "/");

// The header line of `check --installed`: "installed: 2 plug-ins; VST3: /home/me/.vst3 1,
// /usr/lib/vst3 1, /usr/local/lib/vst3 not there; CLAP: ..." (the places read and what each held).
std::string installed_line(const Installed& installed);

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
