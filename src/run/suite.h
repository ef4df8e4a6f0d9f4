// The certification suite carried inside the program, and the list of features a run uses.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "features/gherkin.h"

namespace korvel {

// One feature of a suite: its short name (command line, reports, journals) and its file text.
struct SuiteEntry {
  std::string_view id;
  std::string_view text;
};

inline constexpr std::string_view kSuiteName = "tier1";
inline constexpr std::string_view kSuiteVersion = "1";

// The built-in features are the files of suite/ in the source tree, compiled into the program: the
// ten of tier1/, in their fixed order.
std::span<const SuiteEntry> builtin_suite();
// The three plate features, run after the others when a plate is under test.
std::span<const SuiteEntry> plate_suite();
// The stress features (tagged @stress), run after the selected ones with --stress.
std::span<const SuiteEntry> stress_suite();

// The hash of built-in features, their ids and texts in order with the built-in profiles: a journal's
// suite hash, and the stress group's.
std::string suite_hash_of(std::span<const SuiteEntry> entries);
// The suite hash of a check: the ten, then the three plate features when `plate` is set.
std::string builtin_suite_hash(bool plate);

// The group a feature belongs to: "stress" for one tagged @stress, "claims" for one tagged
// @claims, else "" (the certification suite).
inline constexpr std::string_view kStressGroup = "stress";
inline constexpr std::string_view kClaimsGroup = "claims";
inline constexpr std::string_view kStressTag = "@stress";
inline constexpr std::string_view kClaimsTag = "@claims";
std::string_view group_of(const Feature& feature);

// Whether a failure of a kind a step names ("damaged-state") is a warning in this scenario: the
// scenario or its feature is tagged "@warning:{kind}". Any other failure fails.
inline constexpr std::string_view kWarningTag = "@warning:";
bool warns_on(const Feature& feature, const Scenario& scenario, std::string_view kind);

using FeatureList = std::vector<std::pair<std::string, Feature>>;

// The features of a run: the built-in ones, or the .feature files of `custom` sorted by path, then
// the plate ones when `plate` is set, then the built-in stress ones when `stress` is set and no
// custom folder is given (a custom folder holds its own); every text parsed, and every step found
// in the vocabulary. The message is the one the run ends with.
Result<FeatureList> select_features(const std::optional<std::filesystem::path>& custom, bool plate,
                                    bool stress = false);

// The same, ending the process through `fail` when the list cannot be made.
FeatureList features(const std::optional<std::filesystem::path>& custom, bool plate, bool stress = false);

// The .feature files directly in `folder`, sorted by path; "{folder}: {system error}" when it cannot
// be read.
Result<std::vector<std::filesystem::path>> feature_files(const std::filesystem::path& folder);

}  // namespace korvel
