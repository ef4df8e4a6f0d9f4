// korvel's LV2 format validator.
#pragma once

#include <filesystem>
#include <string>

#include "host/outcome.h"

namespace korvel::format {

// korvel's LV2 conformance checks of the plug-in `uri` of the bundle (the first it describes when
// empty): the bundle loads (its Turtle parses, each binary lists each URI it is said to hold), then
// its ports (indices 0 to n-1 once each, symbols unique C identifiers, min <= default <= max), the
// features it requires, its UIs' binaries, its state (save -> restore -> save) and its lifecycle in
// the orders LV2 allows, each one check. A binary that exports more than the descriptor functions is
// a warning. Loads the plug-in's code into this process; main thread.
Outcome lv2_checks(const std::filesystem::path& bundle, const std::string& uri);

}  // namespace korvel::format
