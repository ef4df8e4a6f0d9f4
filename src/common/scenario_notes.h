// The notes on a feature's scenarios: facts a step found that are no fault of the plug-in (such as
// what it made of a state handed over in pieces, which no VST3 host does). They travel as "note"
// telemetry items of the steps' cues; the console and the report page show them beside the verdict.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace korvel {

// The text of every "note" item in the cues' data of a journal's scenario entries, each once, in
// the order first met.
std::vector<std::string> scenario_notes(const Json& scenarios);

}  // namespace korvel
