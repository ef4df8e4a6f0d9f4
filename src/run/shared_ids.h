// Before a folder check: the ids its plug-ins share (inspect/shared_ids.h), kept for their scenario
// children in the run's scratch place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvel {

// Lists the classes of every bundle of the folder `folder` (each in a child, `jobs` at a time) and
// writes, for each bundle that shares an id with another of the same target, its lines to
// shared_ids_file(scratch, bundle). A bundle whose classes cannot be listed shares nothing: its own
// check says why it does not load.
void keep_shared_ids(const std::filesystem::path& scratch, const std::filesystem::path& folder,
                     const std::vector<std::string>& bundles, unsigned jobs);

}  // namespace korvel
