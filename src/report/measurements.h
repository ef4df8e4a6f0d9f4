// The headline measurements of a report, picked out of the telemetry items a journal carries.
#pragma once

#include "common/json.h"

namespace korvel::reportgen {

// The "measurements" object of the report JSON from the journal's "features" and "profile". Each
// member is null when its source is missing.
Json measurements(const Json& features, const Json& profile);

}  // namespace korvel::reportgen
