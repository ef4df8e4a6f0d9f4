/*
 * Turns feature texts, built in or read from a folder, into the parsed list a run uses, and hashes
 * the built-in ones. The built-in suites are cut from one embedded file table by folder prefix and
 * kept as views of it. select_features gathers id and text pairs, parses them, then checks the
 * steps of the whole list before returning it, so a caller gets either a complete list or one
 * message.
 */
#include "run/suite.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/files.h"
#include "common/identity.h"
#include "rig/step_table.h"
#include "run/profiles.h"
#include "suite/embedded.h"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// A feature file's id: its name without the extension, less any leading digits and dashes, so that
// "01-scan-and-load.feature" is "scan-and-load".
std::string_view id_of(std::string_view stem) {
  // find_first_not_of gives npos for a name of digits and dashes alone; the min turns that into
  // the whole length, so the id is empty instead of the prefix running past the end.
  stem.remove_prefix(std::min(stem.find_first_not_of("0123456789-"), stem.size()));
  return stem;
}

// The built-in features of one folder of suite/ ("tier1/", "plate/", "stress/"), in the order of
// their file names, each known by its name less the leading number. Their texts are hashed into the
// suite hash and the stress group's hash: a byte changed there is a new suite.
std::vector<SuiteEntry> embedded(std::string_view folder) {
  std::vector<SuiteEntry> entries;
  for (const suite_files::File& f : suite_files::files()) {
    if (!f.path.starts_with(folder)) continue;
    std::string_view name = f.path.substr(folder.size());
    // Cuts eight characters without looking at them, so each file embedded under these folders
    // must end in ".feature".
    name.remove_suffix(std::string_view(".feature").size());
    entries.push_back({id_of(name), f.bytes});
  }
  return entries;
}

std::string folder_error(const fs::path& path, const std::error_code& ec) {
  return fmt::format("{}: {}", path.string(), ec.message());
}

bool is_feature_file(const fs::path& path) { return path.extension().string() == ".feature"; }


}  // namespace

Result<std::vector<fs::path>> feature_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return error(folder_error(folder, ec));
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return error(folder_error(folder, ec));
    if (is_feature_file(it->path())) paths.push_back(it->path());
  }
  // On an error increment(ec) makes the iterator the end iterator, so the loop stops before its
  // own check can run. Without this one a half-read folder would pass as a complete list.
  if (ec) return error(folder_error(folder, ec));
  // Directory iteration has no fixed order; sorting makes the run order repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::span<const SuiteEntry> builtin_suite() {
  // Built on the first call and kept until the program ends, so the returned span stays valid for
  // callers that hold on to it.
  static const std::vector<SuiteEntry> entries = embedded("tier1/");
  return entries;
}
std::span<const SuiteEntry> plate_suite() {
  static const std::vector<SuiteEntry> entries = embedded("plate/");
  return entries;
}
std::span<const SuiteEntry> stress_suite() {
  static const std::vector<SuiteEntry> entries = embedded("stress/");
  return entries;
}

std::string suite_hash_of(std::span<const SuiteEntry> entries) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const SuiteEntry& e : entries) texts.emplace_back(e.id, e.text);
  // The profiles' text goes into each hash, so a changed profile changes the stress group's hash
  // as well as the suite's.
  return identity::suite_hash(texts, builtin_profiles_text());
}

std::string builtin_suite_hash(bool plate) {
  std::vector<SuiteEntry> entries(builtin_suite().begin(), builtin_suite().end());
  if (plate) entries.insert(entries.end(), plate_suite().begin(), plate_suite().end());
  return suite_hash_of(entries);
}

std::string_view group_of(const Feature& feature) {
  const auto tagged = [&](std::string_view tag) {
    return std::find(feature.tags.begin(), feature.tags.end(), tag) != feature.tags.end();
  };
  // Stress is tested first, so a feature with both tags belongs to the stress group alone.
  if (tagged(kStressTag)) return kStressGroup;
  if (tagged(kClaimsTag)) return kClaimsGroup;
  return {};
}

bool warns_on(const Feature& feature, const Scenario& scenario, std::string_view kind) {
  const auto declared = [&](const std::vector<std::string>& tags) {
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
      // The whole tag must match: for kind "damaged-state" it has 9 + 13 = 22 characters, so
      // "@warning:damaged-state-2" does not count.
      return tag.size() == kWarningTag.size() + kind.size() && tag.starts_with(kWarningTag) &&
             std::string_view(tag).substr(kWarningTag.size()) == kind;
    });
  };
  // Without the test for an empty kind, a bare "@warning:" tag would turn failures that name no
  // kind into warnings.
  return !kind.empty() && (declared(scenario.tags) || declared(feature.tags));
}

Result<FeatureList> select_features(const std::optional<fs::path>& custom, bool plate, bool stress) {
  std::vector<std::pair<std::string, std::string>> texts;
  if (!custom) {
    for (const auto& e : builtin_suite()) texts.emplace_back(e.id, e.text);
  } else {
    auto paths = feature_files(*custom);
    if (!paths) return error(paths.message());
    for (const auto& path : *paths) {
      auto text = read_file(path);
      if (!text) return error(text.message());
      // id_of returns a view into the temporary stem string; emplace_back copies it into the pair
      // before that temporary is gone.
      texts.emplace_back(id_of(path.stem().string()), std::move(*text));
    }
  }
  if (plate) {
    for (const auto& e : plate_suite()) texts.emplace_back(e.id, e.text);
  }
  if (stress && !custom) {
    for (const auto& e : stress_suite()) texts.emplace_back(e.id, e.text);
  }

  FeatureList list;
  for (auto& [id, text] : texts) {
    auto feature = gherkin::parse(text);
    // Parsing stops at the first bad file, whereas unknown steps are collected across all files
    // and reported together.
    if (!feature) return error(fmt::format("{}.feature: {}", id, feature.message()));
    list.emplace_back(id, std::move(*feature));
  }

  // Nothing runs when any step is outside the vocabulary: a typo found after an hour of checks
  // helps nobody.
  std::vector<std::string> unknown;
  for (const auto& [id, feature] : list) {
    for (const auto& scenario : feature.scenarios) {
      for (const auto& step : scenario.steps) {
        if (!steps::matches(step.text))
          unknown.push_back(fmt::format("{}.feature line {}: {} {}", id, step.line, step.keyword, step.text));
      }
    }
  }
  if (!unknown.empty())
    return error(fmt::format("steps that are not in the vocabulary (nothing was run):\n  {}", fmt::join(unknown, "\n  ")));
  return list;
}

FeatureList features(const std::optional<fs::path>& custom, bool plate, bool stress) {
  auto list = select_features(custom, plate, stress);
  // Relies on fail not returning, since the next line reads the list.
  if (!list) fail(list.message());
  return std::move(*list);
}

}  // namespace korvel
