// How long each scenario of a plug-in took when it last ran, so that the next run starts the longest
// first: "scenario-times.json" in the state folder, keyed by the bundle's hash, the class (the
// --class given, or "" for the bundle's own) and the scenario (its feature's id and its index). A
// run reads it once before it starts and writes it once after its last scenario, merged with what
// other runs wrote meanwhile and by an atomic replace, so a run that is stopped or killed leaves the
// file as it was. A file that is missing, damaged or not this cache reads as empty and is replaced
// by the next run that writes. It keeps the plug-ins of the latest runs only (kKeptBundles).
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace korvel {

class TimeCache {
 public:
  static constexpr std::size_t kKeptBundles = 2000;

  // A cache that reads nothing and writes nowhere.
  TimeCache() = default;
  // Reads `file`; an empty path is a cache that reads nothing and writes nowhere.
  explicit TimeCache(std::filesystem::path file);
  TimeCache(const TimeCache&) = delete;
  TimeCache& operator=(const TimeCache&) = delete;

  // <state folder>/scenario-times.json; empty when there is no state folder.
  static std::filesystem::path default_file();

  // The seconds the scenario took when it last ran, when the file (or this run) has them.
  std::optional<double> seconds(std::string_view bundle_hash, std::string_view class_id, std::string_view feature,
                                std::size_t index) const;
  // Notes what the scenario took in this run. Safe from any thread.
  void note(std::string_view bundle_hash, std::string_view class_id, std::string_view feature, std::size_t index,
            double seconds);
  // Writes the file (its folder made when missing): what it holds now, with this run's times over
  // it. Nothing noted, or no file: nothing is written.
  Status save() const;

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json read_ = Json::object();   // hash -> {"used", "times": {class: {"feature/index": seconds}}}, as read
  Json noted_ = Json::object();  // the same shape, this run's
};

namespace time_cache_detail {
// The bundles of a cache file's text, each in the shape above with only valid times; an empty object
// for a text that is not a cache of this kind and version.
Json bundles_of(std::string_view text);
// `older` with `newer` over it, scenario by scenario, keeping the `kept` bundles used last.
Json merged(Json older, const Json& newer, std::size_t kept);
}  // namespace time_cache_detail

}  // namespace korvel
