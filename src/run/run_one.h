// The scenario child (`korvel run-one`): runs one scenario of one feature against a fresh test rig
// and answers its parent with a single line on standard output, "@@korvel-result " followed by the
// result object as compact JSON. Nothing else korvel writes goes to standard output, and what the
// plug-in prints there is sent to standard error, so the line cannot be broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "run/opts.h"

namespace korvel {

// Runs scenario `scenario` of the feature named `feature`. Never returns: ends the process with
// status 0 once the result line is out, or through `fail` ("no such feature", "no such scenario",
// "no such fault") without one.
[[noreturn]] void run_one(const Opts& opts, const std::optional<std::string>& feature,
                          std::optional<std::uint64_t> scenario);

namespace run_one_detail {

// The cue of a step that was not run because an earlier one failed.
Json not_run_cue(std::string_view keyword, std::string_view text);

// Whether a scenario owns the editor (it opens and closes it, or opens the host app) by its step texts.
bool editor_owning(const std::vector<std::string>& step_texts);

// "@@korvel-result {compact JSON}\n".
std::string result_line(const Json& result);

}  // namespace run_one_detail
}  // namespace korvel
