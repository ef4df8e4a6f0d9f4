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
#include "report/verdict.h"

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
  // What the feature must give with the fault: a failure, or a warning for a fault no conforming
  // host makes a plug-in meet.
  report::Verdict expected = report::Verdict::fail;
};

// The fault matrix, in run order.
const std::vector<FaultRow>& fault_matrix();

// Why the journal's first feature failed: the first failed scenario's "died" text, else
// the evidence of its first failed cue, else empty. With `warned`: the evidence of the first warned
// scenario's first warned cue.
std::string reason_of(const Json& journal, bool warned = false);

// The printed row of a fault that was caught ("red as expected", or "warned as expected" for a
// warning), or of one that was not.
std::string red_row(std::string_view feature, std::string_view description, std::string_view reason,
                    report::Verdict verdict = report::Verdict::fail);
std::string green_row(std::string_view feature, std::string_view description);
// A feature that could not apply to the plug-in, which makes no claim the fault could make false (an
// LV2 plug-in reports no tail): "  not applicable   {feature}{description}" and its reason. Not a miss.
std::string not_applicable_row(std::string_view feature, std::string_view description, std::string_view reason);
// The reason of the first scenario of the journal that could not apply; empty when none.
std::string not_applicable_reason_of(const Json& journal);
// A fault that was to warn and failed instead: "  RED, NOT WARNED  {feature}{description}" and why.
std::string unwarned_row(std::string_view feature, std::string_view description, std::string_view reason);

// Copies the plate folder `plate` into `parent`/<its name> and points the first control of
// the copy's plate.json at a parameter no plug-in has. Answers the copy's folder.
Result<std::filesystem::path> wrong_plate_copy(const std::filesystem::path& plate, const std::filesystem::path& parent);

}  // namespace selftest_detail
}  // namespace korvel
