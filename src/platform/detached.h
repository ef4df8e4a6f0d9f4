// Starting a program that runs on its own, outside this process's family: it is not this
// process's child, so it is never left a zombie here and outlives this process.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace korvel::platform {

// Starts `program` (run as it is) with the arguments and the environment changes in a new
// session, and returns at once. The message is the system's reason when it cannot start.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace korvel::platform
