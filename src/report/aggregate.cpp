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

namespace {

// A journal as a report of an aggregate: without its film, its target noted.
void take_in(Json& journal, std::vector<std::string>& targets) {
  if (!journal.is_object()) return;
  journal.erase("film");
  if (journal.contains("target") && journal["target"].is_string()) targets.push_back(journal["target"]);
}

// The aggregate's members but "reports".
Json head_of(std::size_t reports, const std::vector<std::string>& targets, std::size_t failed_bundles, double seconds,
             std::string_view when_none) {
  const std::string target = targets_of(targets);
  Json j = Json::object();
  j["bundles"] = reports;
  j["failed_bundles"] = failed_bundles;
  j["kind"] = "aggregate";
  j["schema_version"] = identity::kSchemaVersion;
  j["seconds"] = seconds;
  j["target"] = target.empty() ? std::string(when_none) : target;
  j["tool"] = "korvel-verify";
  j["version"] = kVersion;
  return j;
}

}  // namespace

Json aggregate_journal(std::vector<Json> journals, std::size_t failed_bundles, double seconds,
                       std::string_view when_none) {
  Json reports = Json::array();
  std::vector<std::string> targets;
  for (Json& journal : journals) {
    take_in(journal, targets);
    reports.push_back(std::move(journal));
  }
  Json j = head_of(reports.size(), targets, failed_bundles, seconds, when_none);
  j["reports"] = std::move(reports);
  return j;
}

void KeptAggregate::add(Json journal) {
  take_in(journal, targets_);
  reports_.push_back(json_compact(journal));
}

Json& KeptAggregate::finish(std::size_t failed_bundles, double seconds, std::string_view when_none) {
  head_ = head_of(reports_.size(), targets_, failed_bundles, seconds, when_none);
  return head_;
}

Json KeptAggregate::whole() const {
  Json j = head_;
  Json& reports = j["reports"] = Json::array();
  for (const std::string& report : reports_) reports.push_back(Json::parse(report));
  return j;
}

Status KeptAggregate::write(const std::filesystem::path& path) const {
  return write_file_atomic(path, [&](const ByteSink& sink) {
    Json members = head_;
    members["reports"] = nullptr;  // in its place among the members, which are written in key order
    const char* between = "{\n  \"";
    for (auto it = members.begin(); it != members.end(); ++it) {
      sink(between);
      between = ",\n  \"";
      sink(it.key());
      sink("\": ");
      if (it.key() != "reports") {
        json_indented_to(sink, *it, 2);
      } else if (reports_.empty()) {
        sink("[]");
      } else {
        for (std::size_t i = 0; i < reports_.size(); ++i) {
          sink(i == 0 ? "[\n    " : ",\n    ");
          json_indented_to(sink, Json::parse(reports_[i]), 4);
        }
        sink("\n  ]");
      }
    }
    sink("\n}");
  });
}

}  // namespace korvel::report
