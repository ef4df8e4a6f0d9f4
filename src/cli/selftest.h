// `korvel selftest`: runs the one feature that should catch each known fault with that
// fault injected, and reports whether the feature turned red.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "common/json.h"
#include "common/result.h"

namespace korvel {

// Prints one row per fault; status 0 when every fault was caught, else 1.
int selftest(const Opts& opts);

namespace selftest_detail {

// One row of the fault matrix.
struct FaultRow {
  std::optional<std::string_view> fault;  // none: the row runs with a wrong copy of the plate
  std::string_view feature;
  std::string_view description;
  bool needs_plate = false;
};

// The fault matrix, in run order.
const std::vector<FaultRow>& fault_matrix();

// Why the journal's first feature failed: the first failed scenario's "died" text, else
// the evidence of its first failed cue, else empty.
std::string reason_of(const Json& journal);

// The printed row of a fault that was caught, or of one that was not.
std::string red_row(std::string_view feature, std::string_view description, std::string_view reason);
std::string green_row(std::string_view feature, std::string_view description);

// Copies the plate folder `plate` into `parent`/<its name> and points the first control of
// the copy's plate.json at a parameter no plug-in has. Answers the copy's folder.
Result<std::filesystem::path> wrong_plate_copy(const std::filesystem::path& plate, const std::filesystem::path& parent);

}  // namespace selftest_detail
}  // namespace korvel
