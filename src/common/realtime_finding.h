// The words for what "realtime" telemetry items found: the calls a plug-in made inside
// process that a real-time thread must not make. The step that checks them, the console
// and the report page all say it the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace korvel {

// "18 allocations, 18 releases in process (94 of 94 blocks), first from Faulty.so: f + 0x1c":
// the items' counts added up, the blocks that made calls, and the first call site of the
// first item that has one. None when the items hold no call.
std::optional<std::string> realtime_finding(const std::vector<Json>& items);

// The finding of every "realtime" item in the cues' data of a journal's scenario entries.
std::optional<std::string> scenarios_realtime_finding(const Json& scenarios);

}  // namespace korvel
