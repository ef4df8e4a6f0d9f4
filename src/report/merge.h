// Joining the journals of a check's shards into one aggregate journal, as one check of all their
// bundles would have written it.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace korvel::report {

// One journal as read, with the name it is reported by.
struct NamedJournal {
  std::string path;
  Json journal;  // a journal or an aggregate journal
};

// The aggregate of every journal in `journals` (an aggregate gives its reports, a single journal
// itself): the reports in bundle path order as a folder check lists them (the order of one
// bundle's classes kept), "bundles" and "failed_bundles" counted over distinct bundles, "classes"
// and "failed_classes" when any input checked by class, and "seconds" the longest input's (the
// shards ran side by side). A message naming the file when a journal is not of korvel's schema 1
// or of another target, or when two journals hold the same bundle and class.
Result<Json> merge_journals(const std::vector<NamedJournal>& journals);

}  // namespace korvel::report
