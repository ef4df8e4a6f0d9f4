// `korvel report` with the advice of the built-in features (plate features included).
#pragma once

#include <string>
#include <vector>

#include "report/reportgen.h"

namespace korvel {

// Built-in feature id -> its hint and docs, from the built-in and the plate feature texts.
reportgen::HintMap builtin_hints();

// The `report` command, given the arguments after it: returns the exit status.
int report_command(const std::vector<std::string>& args);

}  // namespace korvel
