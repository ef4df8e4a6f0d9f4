// The journal of one check: which suite and tool version judged which bundle, and how every
// scenario went, step by step.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "report/verdict.h"

namespace korvel::report {

// What the check knows at its end; `journal` adds the fixed members, the date and the run id.
struct JournalRun {
  std::string bundle;        // as checked
  std::string target;        // the target it was checked as ("vst3-linux", "clap-linux")
  std::string bundle_hash;   // empty when it could not be computed
  Json class_info;           // the first non-null "class" of the results, or null
  // The suite's scenarios by verdict: "passed" and "failed", and "warnings" and "not_applicable"
  // when there are any (the certification suite's never have them).
  VerdictCount count;
  bool strict = false;       // --strict: warnings failed ("strict": true)
  Json features = Json::array();  // one entry per feature: "feature", "ok", "scenarios", "slug"
  std::optional<std::string> injected;
  Json profile;              // object or null
  double seconds = 0;        // already rounded to 1 decimal
  Json signature;            // the code-signature facts
  bool custom_features = false;
  std::string suite_hash;
  // Each group's count and hash that ran besides the suite (report/groups.h), by its name:
  // {"failed", "hash", "name", "not_applicable", "passed", "warnings"}; its features are in
  // `features` with "group" set, outside `count`.
  Json groups = Json::object();
  // The class id when the class checked is not the bundle's first audio class: it is mixed into the
  // run id. Empty for the first class and for a bundle of one class, whose run id stays as it was.
  std::string later_class;
};

Json journal(const JournalRun& run, std::chrono::system_clock::time_point now);

// The run id of a journal's own members ("suite" "hash", "bundle_hash", "target", "profile",
// "injected"), with `later_class` mixed in when it is not empty.
std::string run_id_of(const Json& journal, std::string_view later_class = {});

// For a journal whose scenarios never loaded the plug-in (the format validator alone), which names
// no class: the class it was asked to check, as listed, and, when that is not the bundle's first
// class, the run id of that class.
void name_class(Json& journal, const Json& class_info, bool first_class);

// The UTC calendar date of `t` as "YYYY-MM-DD".
std::string utc_date(std::chrono::system_clock::time_point t);

}  // namespace korvel::report
