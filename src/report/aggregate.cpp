#include "report/aggregate.h"

#include <algorithm>
#include <utility>

#include "common/build_info.h"
#include "common/identity.h"
#include "host/format.h"

namespace korvel::report {

std::vector<std::string> target_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(", ", from);
    if (end == std::string_view::npos) end = text.size();
    if (end > from) names.emplace_back(text.substr(from, end - from));
    from = end + 2;
  }
  return names;
}

std::string targets_of(const std::vector<std::string>& texts) {
  std::vector<std::string> named;
  for (const std::string& text : texts)
    for (std::string& one : target_names(text))
      if (std::find(named.begin(), named.end(), one) == named.end()) named.push_back(std::move(one));
  std::vector<std::string> ordered;
  for (const host::Format* format : host::formats())
    if (std::find(named.begin(), named.end(), format->target) != named.end()) ordered.emplace_back(format->target);
  for (const std::string& t : named)
    if (!host::format_by_target(t)) ordered.push_back(t);
  std::string joined;
  for (const std::string& t : ordered) joined += (joined.empty() ? "" : ", ") + t;
  return joined;
}

Json aggregate_journal(std::vector<Json> journals, std::size_t failed_bundles, double seconds,
                       std::string_view when_none) {
  Json reports = Json::array();
  std::vector<std::string> targets;
  for (Json& journal : journals) {
    if (journal.is_object()) {
      journal.erase("film");
      if (journal.contains("target") && journal["target"].is_string()) targets.push_back(journal["target"]);
    }
    reports.push_back(std::move(journal));
  }
  const std::string target = targets_of(targets);
  Json j = Json::object();
  j["bundles"] = reports.size();
  j["failed_bundles"] = failed_bundles;
  j["kind"] = "aggregate";
  j["reports"] = std::move(reports);
  j["schema_version"] = identity::kSchemaVersion;
  j["seconds"] = seconds;
  j["target"] = target.empty() ? std::string(when_none) : target;
  j["tool"] = "korvel-verify";
  j["version"] = kVersion;
  return j;
}

}  // namespace korvel::report
