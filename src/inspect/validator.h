// The VST3 format validator: Steinberg's `validator` program when one is
// installed, else korvel's own checks of the bundle's structure.
//
// The built-in "class factory" check loads the plug-in's code into the calling
// process. Call `validate` only where plug-in code may run (the scenario child),
// never in the parent of a check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace korvel::host {
struct ClassInfo;
}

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
  bool shared = false;  // read from the run another scenario child of the check made (see run_steinberg_once)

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

// Validates the bundle with Steinberg's validator when one is found, else with
// the built-in checks; a `.clap` with korvel's CLAP conformance checks of the plug-in
// `class_id` (the module's first when empty). Never fails: every problem is a failed
// check. When KORVEL_VERIFY_VALIDATOR_FILE names a file, Steinberg's validator runs
// through `run_steinberg_once` with it.
Outcome validate(const std::filesystem::path& bundle, const std::string& class_id = {});

// The file in which the scenario children of one check keep the validator's
// outcome of their bundle, set by the parent for every child.
inline constexpr const char* kValidatorFileVariable = "KORVEL_VERIFY_VALIDATOR_FILE";

// The Steinberg validator to run: KORVEL_VST3_VALIDATOR when it is set (and
// then only if it names a regular file), else the first regular file called
// "validator" in the folders of PATH.
std::optional<std::filesystem::path> find_validator();

// The time the installed validator is given before it is stopped.
inline constexpr double kValidatorSeconds = 200;

// Runs Steinberg's validator on the bundle and reads its summary. A validator still running after
// `limit_seconds` is stopped, and the check fails saying so.
Outcome run_steinberg(const std::filesystem::path& validator, const std::filesystem::path& bundle,
                      double limit_seconds = kValidatorSeconds);

// Runs Steinberg's validator once among all the processes that name the same
// `kept` file: the first to take the file's lock runs it (`run_steinberg`) and
// keeps its outcome there, whatever it was (a validator that died or ran out of
// time included); the others wait for the lock and read that outcome, marked
// shared. A lock that cannot be had, or a kept file that cannot be read, costs
// only the sharing: the validator is then run here.
Outcome run_steinberg_once(const std::filesystem::path& validator, const std::filesystem::path& bundle,
                           const std::filesystem::path& kept, double limit_seconds = kValidatorSeconds);

// Reads the validator's output (standard output then standard error) and its
// exit code (-1 when a signal ended it) into a one-check outcome.
Outcome parse_steinberg(std::string_view text, int exit_code);

// The checks built into korvel: bundle layout, executable, entry points,
// moduleinfo.json, class factory.
Outcome builtin_checks(const std::filesystem::path& bundle);

// korvel's CLAP conformance checks of the plug-in `class_id` of the `.clap` (the first it lists when
// empty): the module loads, then descriptor, parameters, state, lifecycle and threads, each one check.
// Loads the plug-in's code into this process, as `builtin_checks` does.
Outcome clap_checks(const std::filesystem::path& bundle, const std::string& class_id);

// Reads the text of a bundle's moduleinfo.json: it needs a Name and a non-empty list of Classes.
// "2 classes", or the problem.
Result<std::string> module_info(std::string_view text);

// Whether the shared object exports GetPluginFactory, ModuleEntry and ModuleExit
// (read with `nm -D --defined-only`).
Result<std::string> entry_points(const std::filesystem::path& executable);

// Loads the bundle in this process (host::load) and judges its factory's audio
// classes with `factory_classes`.
Result<std::string> class_factory(const std::filesystem::path& bundle);

// Every class needs a non-zero id of its own and a name; at least one class.
// "2 audio classes", or the first problem.
Result<std::string> factory_classes(const std::vector<host::ClassInfo>& classes);

// A check named `name`: ok with the result's text, or failed with its message.
Check check(std::string name, const Result<std::string>& result);

}  // namespace korvel::format
