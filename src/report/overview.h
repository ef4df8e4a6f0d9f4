// The overview page of a whole run (index.html): the run's verdict counts and time, and one row per
// check with its bundle, class, verdict, failed features and their evidence, time and a link to its
// page. The rows sort and filter (failed only, by bundle) with a few lines of inline script; the
// page has the report page's style and fetches nothing, so it works offline.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace korvel::reportgen {

// One check of the run: its report JSON and its files, named relative to the index.
struct OverviewRow {
  const Json* report;
  std::string bundle_path;  // the journal's "bundle", which tells apart bundles of the same name
  std::string page;
  std::string json;
  std::string badge;        // empty when the check has no badge
};

// The page. `run` is the journal the rows come from (a folder run's or a single check's), for the
// run's time. Never fails: a missing member renders as "–" or the empty text, as on the report page.
std::string overview_html(const Json& run, const std::vector<OverviewRow>& rows);

}  // namespace korvel::reportgen
