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

// The ten built-in features, in their fixed order.
std::span<const SuiteEntry> builtin_suite();
// The three plate features, run after the others when a plate is under test.
std::span<const SuiteEntry> plate_suite();
// The stress features (tagged @stress), run after the selected ones with --stress.
std::span<const SuiteEntry> stress_suite();

// The group a feature belongs to: "stress" for one tagged @stress, else "" (the certification suite).
inline constexpr std::string_view kStressGroup = "stress";
inline constexpr std::string_view kStressTag = "@stress";
std::string_view group_of(const Feature& feature);

using FeatureList = std::vector<std::pair<std::string, Feature>>;

// The features of a run: the built-in ones, or the .feature files of `custom` sorted by path, then
// the plate ones when `plate` is set, then the built-in stress ones when `stress` is set and no
// custom folder is given (a custom folder holds its own); every text parsed, and every step found
// in the vocabulary. The message is the one the run ends with.
Result<FeatureList> select_features(const std::optional<std::filesystem::path>& custom, bool plate,
                                    bool stress = false);

// The same, ending the process through `fail` when the list cannot be made.
FeatureList features(const std::optional<std::filesystem::path>& custom, bool plate, bool stress = false);

// `korvel init <folder> [--force] [--stress]`: writes the ten built-in texts as 01-<id>.feature ...
// into the folder, and with --stress the stress features after them (11-<id>.feature ...). Returns
// the exit status (0, or 2 with the message printed).
int init_command(const std::vector<std::string>& args);

}  // namespace korvel
