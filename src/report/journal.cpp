#include "report/journal.h"

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/identity.h"
#include "report/groups.h"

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
  j["failed"] = run.count.failed;
  j["features"] = run.features;
  j["injected"] = run.injected ? Json(*run.injected) : Json(nullptr);
  j["passed"] = run.count.passed;
  if (run.count.not_applicable > 0) j["not_applicable"] = run.count.not_applicable;
  if (run.count.warnings > 0) j["warnings"] = run.count.warnings;
  if (run.strict) j["strict"] = true;
  j["profile"] = run.profile.is_object() ? run.profile : Json(nullptr);
  j["reference"] = kReference;
  j["schema_version"] = identity::kSchemaVersion;
  j["seconds"] = run.seconds;
  j["signature"] = run.signature;
  for (const auto& [name, group] : run.groups.items()) j[name] = group;
  j["suite"] = Json{{"custom_features", run.custom_features}, {"hash", run.suite_hash}, {"name", "tier1"}, {"version", "1"}};
  j["target"] = run.target;
  j["run_id"] = run_id_of(j, run.later_class);
  j["tier"] = 1;
  j["tool"] = "korvel-verify";
  j["version"] = kVersion;
  return j;
}

std::string run_id_of(const Json& journal, std::string_view later_class) {
  static const Json none;
  const auto at = [](const Json& object, const char* key) -> const Json& {
    return object.is_object() && object.contains(key) ? object[key] : none;
  };
  const auto text = [&](const Json& object, const char* key) {
    return at(object, key).is_string() ? at(object, key).get<std::string>() : std::string();
  };
  // A run with a group besides the suite is another run than the suite's alone: its id covers
  // every hash, the groups' in the order they run.
  std::string judged_by = text(at(journal, "suite"), "hash");
  for (const std::string_view group : kGroups)
    if (const std::string hash = text(at(journal, std::string(group).c_str()), "hash"); !hash.empty()) judged_by += "+" + hash;
  return identity::run_id(judged_by, text(journal, "bundle_hash"), text(journal, "target"), at(journal, "profile"),
                         text(journal, "injected"), later_class);
}

void name_class(Json& journal, const Json& class_info, bool first_class) {
  if (!journal.is_object() || !journal["class"].is_null() || !class_info.is_object()) return;
  journal["class"] = class_info;
  if (!first_class && class_info.contains("id") && class_info["id"].is_string())
    journal["run_id"] = run_id_of(journal, class_info["id"].get<std::string>());
}

}  // namespace korvel::report
