// The VST3 format validator: Steinberg's `validator` program when one is installed, else korvel's
// own checks of the bundle's structure.
//
// The built-in "class factory" check loads the plug-in's code into the calling process. Call these
// only where plug-in code may run (the scenario child), never in the parent of a check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "host/outcome.h"

namespace korvel::host::vst3 {
struct ClassInfo;
}

namespace korvel::format {

// Steinberg's validator when one is found, else the built-in checks. A non-empty `kept` is the file
// in which the scenario children of one check keep its outcome (`run_steinberg_once`).
Outcome vst3_conformance(const std::filesystem::path& bundle, const std::filesystem::path& kept);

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

// Reads the text of a bundle's moduleinfo.json: it needs a Name and a non-empty list of Classes.
// "2 classes", or the problem.
Result<std::string> module_info(std::string_view text);

// Whether the shared object exports GetPluginFactory, ModuleEntry and ModuleExit
// (read with `nm -D --defined-only`).
Result<std::string> entry_points(const std::filesystem::path& executable);

// Loads the bundle in this process (host::vst3::load) and judges its factory's audio
// classes with `factory_classes`.
Result<std::string> class_factory(const std::filesystem::path& bundle);

// Every class needs a non-zero id of its own and a name; at least one class.
// "2 audio classes", or the first problem.
Result<std::string> factory_classes(const std::vector<host::vst3::ClassInfo>& classes);

}  // namespace korvel::format
