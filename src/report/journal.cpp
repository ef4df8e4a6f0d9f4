#include "report/journal.h"

#include <fmt/format.h>

#include "common/build_info.h"
#include "inspect/identity.h"

namespace korvel::report {

std::string utc_date(std::chrono::system_clock::time_point t) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

Json journal(const JournalRun& run, std::chrono::system_clock::time_point now) {
  Json j = Json::object();
  j["bundle"] = run.bundle;
  j["bundle_hash"] = run.bundle_hash;
  j["class"] = run.class_info.is_object() ? run.class_info : Json(nullptr);
  j["date"] = utc_date(now);
  j["failed"] = run.failed;
  j["features"] = run.features;
  j["injected"] = run.injected ? Json(*run.injected) : Json(nullptr);
  j["passed"] = run.passed;
  j["profile"] = run.profile.is_object() ? run.profile : Json(nullptr);
  j["reference"] = kReference;
  // A run with the stress group is another run than the suite's alone: its id covers both hashes.
  const std::string judged_by =
      run.stress ? fmt::format("{}+{}", run.suite_hash, (*run.stress)["hash"].get<std::string>()) : run.suite_hash;
  j["run_id"] = inspect::run_id(judged_by, run.bundle_hash, kTarget, j["profile"], run.injected.value_or(""));
  j["schema_version"] = inspect::kSchemaVersion;
  j["seconds"] = run.seconds;
  j["signature"] = run.signature;
  if (run.stress) j["stress"] = *run.stress;
  j["suite"] = Json{{"custom_features", run.custom_features}, {"hash", run.suite_hash}, {"name", "tier1"}, {"version", "1"}};
  j["target"] = kTarget;
  j["tier"] = 1;
  j["tool"] = "korvel-verify";
  j["version"] = kVersion;
  return j;
}

}  // namespace korvel::report
