// What a format's conformance checks find: each check with its verdict and detail, and the
// warnings beside them, as the format-validator step keeps and reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace korvel::format {

struct Check {
  std::string name;
  bool ok = false;
  std::string detail;  // a confirmation when ok, the problem otherwise
};

struct Outcome {
  std::optional<std::uint64_t> tests_passed;  // Steinberg's count of passed tests, when it gave one
  std::vector<Check> checks;                   // in the order they ran
  std::vector<std::string> warnings;
  std::string engine;  // "builtin" or "steinberg"
  bool shared = false;  // read from the run another scenario child of the check made

  // The checks that failed, in order.
  std::vector<Check> errors() const;
  // "0 errors (built-in, 5 checks)", "1 error (Steinberg validator, 40 tests, 1 warning)".
  std::string evidence() const;
  // The JSON form ("kind" "format") stored by the format-validator step; a shared outcome says so
  // with "shared" true.
  Json json() const;
};

// The outcome that `json` wrote, or nothing when the value is not one.
std::optional<Outcome> outcome_of(const Json& json);

// A check named `name`: ok with the result's text, or failed with its message.
Check check(std::string name, const Result<std::string>& result);

}  // namespace korvel::format
