// Dragging one rack control with the page agent's pointer, as a hand does, keeping a trace of
// every stage of the gesture for diagnosis.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "app/app.h"
#include "common/json.h"
#include "common/result.h"

namespace korvel::app {

// Drags the control (module id "." knob) up by 150 pixels per whole unit of `share` (down when
// negative); answers the drag trace, or why it failed with the trace so far appended.
Result<Json> turn(const App& app, std::string_view control_key, double share);

// The drag itself, on the eval port: appends to `trace` as it goes, times counted from `start`.
Status turn_traced(std::uint64_t tulm_port, std::string_view control_key, Json& trace,
                   std::chrono::steady_clock::time_point start, double share);

}  // namespace korvel::app
