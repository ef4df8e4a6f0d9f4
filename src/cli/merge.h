// `korvel merge <journal.json>... --json <file> [--junit <file>]`: the journals of a check's shards
// (each runner's `check <folder> --shard K/N --json`) joined into one aggregate journal, which
// `korvel report` reads like any aggregate, and one JUnit file.
#pragma once

#include <string>
#include <vector>

namespace korvel {

// The command with its arguments (after "merge"): 0 when every merged bundle passed, 1 when one
// failed, and status 2 through `fail`, with nothing written, for any bad input.
int merge_command(const std::vector<std::string>& args);

}  // namespace korvel
