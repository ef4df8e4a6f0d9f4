// `korvel init <folder> [--force] [--stress] [--claims]`.
#pragma once

#include <string>
#include <vector>

namespace korvel {

// Writes the ten built-in texts as 01-<id>.feature ... into the folder, with --stress the stress
// features after them (11-<id>.feature ...), and with --claims the claims features after those, numbered
// on. Returns the exit status (0, or 2 with the message printed).
int init_command(const std::vector<std::string>& args);

}  // namespace korvel
