// Which features a check runs, by --only and --stress, and the facts of the stress group that
// the console and the journal show beside the certification suite's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "report/verdict.h"
#include "run/suite.h"

namespace korvel {

// From every feature the check knows (the suite, its plates, the stress group): without --only,
// the suite's features, and the stress group's after them with --stress; with --only, the named
// features in list order, and the whole stress group after them when --stress is given and no
// stress feature is named. An unknown name gives "no feature called "{}"; there are: {ids}".
Result<FeatureList> pick_features(FeatureList all, const std::vector<std::string>& only, bool stress);

// The hash of the built-in stress texts, made as the suite hash is.
std::string stress_hash();

// The verdicts of one group's scenarios in a check.
struct GroupCount {
  report::VerdictCount count;
  std::size_t features = 0;
};

// The journal's "stress": {"failed", "hash", "name", "not_applicable", "passed", "warnings"}.
Json stress_json(const GroupCount& count);

}  // namespace korvel
