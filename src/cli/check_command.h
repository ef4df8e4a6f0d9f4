// `korvel check`: the check of a bundle, a folder or every class, then the journal (--json) and what
// CI reads (--junit, GitHub's annotations and summary).
#pragma once

#include "cli/options.h"

namespace korvel {

// Returns the exit status: 1 when any scenario failed, else 0; bad input ends the program through
// `fail`.
int check_command(const ParsedArgs& parsed);

}  // namespace korvel
