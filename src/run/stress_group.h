// Which features a check runs, by --only, --stress and --claims, and the facts of each group
// (stress, claims) that the console and the journal show beside the certification suite's.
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

// From every feature the check knows (the suite, its plates, the groups): without --only, the
// suite's features, and after them the features of each group asked for (`groups`: "stress" with
// --stress, "claims" with --claims); with --only, the named features in list order, and the whole
// of each group asked for none of whose features is named. An unknown name gives "no feature
// called "{}"; there are: {ids}".
Result<FeatureList> pick_features(FeatureList all, const std::vector<std::string>& only,
                                  const std::vector<std::string_view>& groups);

// The hash of a group's built-in texts, made as the suite hash is.
std::string group_hash(std::string_view group);
std::string stress_hash();

// The verdicts of one group's scenarios in a check.
struct GroupCount {
  report::VerdictCount count;
  std::size_t features = 0;
};

// The journal's member of a group: {"failed", "hash", "name", "not_applicable", "passed", "warnings"}.
Json group_json(std::string_view group, const GroupCount& count);
Json stress_json(const GroupCount& count);

}  // namespace korvel
