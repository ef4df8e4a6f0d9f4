#include "report/merge.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/identity.h"
#include "host/format.h"
#include "report/aggregate.h"

namespace korvel::report {

namespace {

struct Entry {
  Json report;
  std::string bundle;
  std::string identity;  // the bundle's hash; its path when the journal holds no hash
  std::string class_id;  // "" when the journal names no class
  const std::string* from;
};

std::string text_member(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// The file's own schema checks: a message, or nothing when it is a journal korvel can merge.
std::optional<std::string> not_mergeable(const NamedJournal& n) {
  const Json& j = n.journal;
  if (!j.is_object()) return fmt::format("{} is not a journal of korvel (not a JSON object)", n.path);
  if (text_member(j, "tool") != "korvel-verify")
    return fmt::format("{} is not a journal of korvel (its \"tool\" is not \"korvel-verify\")", n.path);
  if (!j.contains("schema_version") || !j["schema_version"].is_number_integer() ||
      j["schema_version"].get<long long>() != identity::kSchemaVersion)
    return fmt::format("{} is a journal of another schema: merge reads schema_version {}", n.path,
                       identity::kSchemaVersion);
  const bool aggregate = j.contains("kind");
  if (aggregate && text_member(j, "kind") != "aggregate")
    return fmt::format("{} is a journal of another schema: its \"kind\" is not \"aggregate\"", n.path);
  if (aggregate && !(j.contains("reports") && j["reports"].is_array()))
    return fmt::format("{} is an aggregate journal without \"reports\"", n.path);
  return std::nullopt;
}

std::optional<std::string> not_a_report(const Json& r, const std::string& path) {
  if (!r.is_object() || !r.contains("bundle") || !r["bundle"].is_string() || !r.contains("failed") ||
      !r["failed"].is_number_integer() || !r.contains("features") || !r["features"].is_array())
    return fmt::format("{} holds a report that is not a journal (no \"bundle\", \"failed\" or \"features\")", path);
  return std::nullopt;
}

// Whether every target a journal's "target" names is one this build checks.
bool checked_here(const std::string& target) {
  const std::vector<std::string> names = target_names(target);
  return !names.empty() && std::all_of(names.begin(), names.end(), [](const std::string& t) {
    return host::format_by_target(t) != nullptr;
  });
}

}  // namespace

Result<Json> merge_journals(const std::vector<NamedJournal>& journals) {
  if (journals.empty()) return error("merge needs one journal or more");
  std::vector<Entry> entries;
  std::string target;  // the first journal's
  const std::string* target_from = nullptr;
  std::vector<std::string> targets;
  bool by_class = false;
  double seconds = 0;
  for (const NamedJournal& n : journals) {
    if (auto why = not_mergeable(n)) return error(*why);
    const std::string t = text_member(n.journal, "target");
    // Runs of the targets this build checks merge whatever each held (a folder's shards hold what
    // their share of it held); a run of any other target merges only with runs of the same.
    if (target_from && t != target && !(checked_here(t) && checked_here(target)))
      return error(fmt::format("{} checked target {}, but {} checked {}", n.path, t.empty() ? "(none)" : t,
                               *target_from, target));
    if (!target_from) {
      target = t;
      target_from = &n.path;
    }
    targets.push_back(t);
    const bool aggregate = n.journal.contains("kind");
    by_class = by_class || (aggregate && n.journal.contains("classes"));
    if (n.journal.contains("seconds") && n.journal["seconds"].is_number())
      seconds = std::max(seconds, n.journal["seconds"].get<double>());
    const Json listed = aggregate ? n.journal["reports"] : Json::array({n.journal});
    for (const Json& r : listed) {
      if (auto why = not_a_report(r, n.path)) return error(*why);
      const Json& c = r.contains("class") ? r["class"] : Json();
      std::string bundle = r["bundle"].get<std::string>();
      std::string identity = text_member(r, "bundle_hash");
      if (identity.empty()) identity = "path " + bundle;
      entries.push_back({r, std::move(bundle), std::move(identity), text_member(c, "id"), &n.path});
    }
  }

  // The same bundle is the same files, wherever a runner found them: two runners that checked one
  // folder under two paths hold one bundle twice.
  std::map<std::pair<std::string, std::string>, const std::string*> seen;
  for (const Entry& e : entries) {
    auto [at, fresh] = seen.emplace(std::make_pair(e.identity, e.class_id), e.from);
    if (fresh) continue;
    const std::string what = e.class_id.empty() ? e.bundle : fmt::format("{} (class {})", e.bundle, e.class_id);
    if (at->second == e.from) return error(fmt::format("{} holds {} twice", *e.from, what));
    return error(fmt::format("{} and {} both hold {}", *at->second, *e.from, what));
  }

  // A folder check lists its bundles sorted by path, each bundle's classes in the order listed.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::filesystem::path(a.bundle) < std::filesystem::path(b.bundle);
  });
  std::vector<Json> reports;
  std::set<std::string> bundles, failed_bundles;
  std::size_t failed_runs = 0;
  for (Entry& e : entries) {
    bundles.insert(e.identity);
    if (e.report["failed"].get<long long>() > 0) {
      ++failed_runs;
      failed_bundles.insert(e.identity);
    }
    reports.push_back(std::move(e.report));
  }
  const std::size_t runs = reports.size();
  const std::string joined = targets_of(targets);
  Json merged = aggregate_journal(std::move(reports), failed_bundles.size(), seconds,
                                  joined.empty() ? std::string(host::formats().front()->target) : joined);
  merged["bundles"] = bundles.size();
  if (by_class) {
    merged["classes"] = runs;
    merged["failed_classes"] = failed_runs;
  }
  return merged;
}

}  // namespace korvel::report
