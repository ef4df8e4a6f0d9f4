// `korvel check` of a folder: every bundle found in it is checked in turn, each with its own
// console report, then one verdict over all of them and, with --json, the aggregate journal.
#pragma once

#include <filesystem>
#include <vector>

#include "cli/options.h"

namespace korvel {

// Checks `bundles` (as discovery lists them) one after another and returns the exit status: 1 when
// any bundle had a failed scenario, else 0. --video and --plate are refused before anything runs.
int check_folder(const Opts& opts, const std::vector<std::filesystem::path>& bundles);

}  // namespace korvel
