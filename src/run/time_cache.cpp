/*
 * Keeps scenario times in two JSON objects of one shape: read_, filled from the file in the
 * constructor, and noted_, filled by this run. Lookups try noted_ before read_. Saving reads the
 * file again, lays noted_ over it, drops the bundles used longest ago and replaces the file. The
 * mutex guards noted_ between threads, while bundles_of checks the file's shape so that later code
 * can index it without tests.
 */
#include "run/time_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "common/files.h"

namespace korvel {

namespace {

constexpr std::string_view kKind = "korvel-scenario-times";
constexpr int kVersion = 1;

std::string scenario_key(std::string_view feature, std::size_t index) { return fmt::format("{}/{}", feature, index); }

bool valid_seconds(const Json& value) {
  // The type test must come first, since get<double> throws on a value that is not a number.
  return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() >= 0;
}

}  // namespace

namespace time_cache_detail {

Json bundles_of(std::string_view text) {
  Json bundles = Json::object();
  // With exceptions turned off, broken text gives a discarded value, which is not an object and so
  // fails the next test.
  const Json file = Json::parse(text, nullptr, false);
  if (!file.is_object() || file.value("kind", Json()) != std::string(kKind) || file.value("version", Json()) != kVersion)
    return bundles;
  const Json& read = file.value("bundles", Json());
  if (!read.is_object()) return bundles;
  for (const auto& [hash, bundle] : read.items()) {
    if (!bundle.is_object() || !bundle.contains("times") || !bundle["times"].is_object()) continue;
    Json times = Json::object();
    for (const auto& [class_id, scenarios] : bundle["times"].items()) {
      if (!scenarios.is_object()) continue;
      // A class gets its entry with its first valid time, so one whose times are all invalid
      // leaves none behind.
      for (const auto& [key, seconds] : scenarios.items())
        if (valid_seconds(seconds)) times[class_id][key] = seconds;
    }
    const Json& used = bundle.value("used", Json());
    // merged reads "used" as a number, so anything else becomes 0, which also puts the bundle
    // among the first to be dropped.
    bundles[hash] = Json{{"times", std::move(times)}, {"used", used.is_number() ? used : Json(0)}};
  }
  return bundles;
}

Json merged(Json older, const Json& newer, std::size_t kept) {
  for (const auto& [hash, bundle] : newer.items()) {
    // A hash not yet in the older object is added as null and becomes an object on the next line.
    // Times are replaced one by one: older {a/0: 5, a/1: 7} under newer {a/0: 6} gives {a/0: 6,
    // a/1: 7}.
    Json& into = older[hash];
    into["used"] = bundle["used"];
    for (const auto& [class_id, scenarios] : bundle["times"].items())
      for (const auto& [key, seconds] : scenarios.items()) into["times"][class_id][key] = seconds;
  }
  if (older.size() <= kept) return older;
  std::vector<std::pair<double, std::string>> by_use;
  for (const auto& [hash, bundle] : older.items()) by_use.emplace_back(bundle["used"].get<double>(), hash);
  // Latest use first: with kept = 2 and uses 30, 10 and 20, the bundles of 30 and 20 stay. The
  // early return above guarantees more than `kept` entries, so the loop below stays in range.
  std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json latest = Json::object();
  for (std::size_t i = 0; i < kept; ++i) latest[by_use[i].second] = std::move(older[by_use[i].second]);
  return latest;
}

}  // namespace time_cache_detail

TimeCache::TimeCache(std::filesystem::path file) : file_(std::move(file)) {
  if (file_.empty()) return;
  if (auto text = read_file(file_)) read_ = time_cache_detail::bundles_of(*text);
}

std::filesystem::path TimeCache::default_file() {
  auto folder = app::state_folder();
  return folder ? *folder / "scenario-times.json" : std::filesystem::path();
}

std::optional<double> TimeCache::seconds(std::string_view bundle_hash, std::string_view class_id,
                                         std::string_view feature, std::size_t index) const {
  const std::string hash(bundle_hash), klass(class_id), key = scenario_key(feature, index);
  const std::lock_guard<std::mutex> lock(mutex_);
  // A bundle noted in this run may still lack the class or scenario asked for; the search then
  // goes on to the times read from the file.
  for (const Json* bundles : {&noted_, &read_}) {
    const auto bundle = bundles->find(hash);
    if (bundle == bundles->end()) continue;
    const Json& times = (*bundle)["times"];
    const auto scenarios = times.find(klass);
    if (scenarios == times.end()) continue;
    const auto seconds = scenarios->find(key);
    if (seconds != scenarios->end()) return seconds->get<double>();
  }
  return std::nullopt;
}

void TimeCache::note(std::string_view bundle_hash, std::string_view class_id, std::string_view feature,
                     std::size_t index, double seconds) {
  // Infinite, NaN and negative times are refused here by the same test that reading applies.
  if (file_.empty() || bundle_hash.empty() || !valid_seconds(Json(seconds))) return;
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::lock_guard<std::mutex> lock(mutex_);
  // "used" and "times" are set together under the lock, because merged and seconds expect both in
  // each bundle.
  Json& bundle = noted_[std::string(bundle_hash)];
  bundle["used"] = std::floor(now);
  // Kept to hundredths: 1.2345 becomes 123 / 100 = 1.23, and anything under 0.005 becomes 0, which
  // is still valid.
  bundle["times"][std::string(class_id)][scenario_key(feature, index)] = std::round(seconds * 100) / 100;
}

Status TimeCache::save() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (file_.empty() || noted_.empty()) return {};
  // Another run may have written since this one read: its times stay, under this run's.
  Json older = Json::object();
  // Reads the file afresh, because read_ dates from the start of the run and would undo what
  // others have saved since.
  if (auto text = read_file(file_)) older = time_cache_detail::bundles_of(*text);
  const Json file{{"bundles", time_cache_detail::merged(std::move(older), noted_, kKeptBundles)},
                  {"kind", kKind},
                  {"version", kVersion}};
  std::error_code ec;
  // The error code is not looked at; the status returned is that of the write.
  std::filesystem::create_directories(file_.parent_path(), ec);
  return write_file_atomic(file_, json_compact(file));
}

}  // namespace korvel
