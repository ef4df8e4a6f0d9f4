// What the steps' telemetry items say across a feature's scenario entries, as a journal holds them
// (each cue's "data"). The console, the report and its page read them the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace korvel {

// Every telemetry item of the kind ("realtime", "callbacks", "note") in the cues' data of the
// scenario entries, in order; damaged entries and items are passed over.
std::vector<Json> cue_items(const Json& scenarios, std::string_view kind);

// The notes on the scenarios: facts a step found that are no fault of the plug-in (such as what it
// made of a state handed over in pieces, which no VST3 host does). The text of every "note" item,
// each once, in the order first met.
std::vector<std::string> scenario_notes(const Json& scenarios);

}  // namespace korvel
