// Starting a program that runs on its own while this process goes on: a test copy of the host app.
// It leads a session (and process group) of its own, so it can be quit with what it starts, and it
// is watched by a small reaper process of ours, so that it never lingers as a zombie. When this
// process ends, however it ends, the program is asked to quit (SIGTERM).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace korvel::platform {

// Starts `program` (run as it is) with the arguments and the environment changes, and returns at
// once. The message is the system's reason when it cannot start.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace korvel::platform
