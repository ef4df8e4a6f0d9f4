// The aggregate journal of a folder check: one journal per bundle, in check order.
#pragma once

#include <cstddef>
#include <vector>

#include "common/json.h"

namespace korvel::report {

// "bundles", "failed_bundles", "kind" "aggregate", "reports" (each journal without "film"),
// "schema_version", "seconds" (already rounded), "target", "tool", "version".
Json aggregate_journal(std::vector<Json> journals, std::size_t failed_bundles, double seconds);

}  // namespace korvel::report
