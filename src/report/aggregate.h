// The aggregate journal of a folder check: one journal per bundle, in check order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace korvel::report {

// "bundles", "failed_bundles", "kind" "aggregate", "reports" (each journal without "film"),
// "schema_version", "seconds" (already rounded), "target", "tool", "version". The target is the
// targets the journals were checked as (`targets_of`), or `when_none` when none names one (an empty
// shard: the run's --target, else every target this build checks).
Json aggregate_journal(std::vector<Json> journals, std::size_t failed_bundles, double seconds,
                       std::string_view when_none);

// The target names of a "target" text: "vst3-linux, clap-linux" names two.
std::vector<std::string> target_names(std::string_view text);

// The distinct "target" texts of `texts`, each of which may list several joined by ", ": this build's
// targets first, in their own order, then any other in the order met, all joined by ", ". Empty when
// there is none.
std::string targets_of(const std::vector<std::string>& texts);

}  // namespace korvel::report
