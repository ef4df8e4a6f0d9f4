#include "report/aggregate.h"

#include <utility>

#include "common/build_info.h"
#include "inspect/identity.h"

namespace korvel::report {

Json aggregate_journal(std::vector<Json> journals, std::size_t failed_bundles, double seconds) {
  Json reports = Json::array();
  for (Json& journal : journals) {
    if (journal.is_object()) journal.erase("film");
    reports.push_back(std::move(journal));
  }
  Json j = Json::object();
  j["bundles"] = reports.size();
  j["failed_bundles"] = failed_bundles;
  j["kind"] = "aggregate";
  j["reports"] = std::move(reports);
  j["schema_version"] = inspect::kSchemaVersion;
  j["seconds"] = seconds;
  j["target"] = kTarget;
  j["tool"] = "korvel-verify";
  j["version"] = kVersion;
  return j;
}

}  // namespace korvel::report
