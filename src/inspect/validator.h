// The format validator: each format's own conformance checks of a plug-in, as the table of formats
// says (host/hosting.h). For VST3, Steinberg's `validator` program when one is installed, else
// korvel's own checks of the bundle's structure; for CLAP, korvel's conformance checks.
//
// The checks load the plug-in's code into the calling process. Call `validate` only where plug-in
// code may run (the scenario child), never in the parent of a check.
#pragma once

#include <filesystem>
#include <string>

#include "host/outcome.h"

namespace korvel::format {

// Validates the plug-in `class_id` of `bundle` (the module's first when empty) with its format's
// checks; a folder named otherwise that holds what a plug-in of a format holds, with that format's.
// Never fails: every problem is a failed check, a path of no format korvel hosts included.
// When KORVEL_VERIFY_VALIDATOR_FILE names a file, the scenario children of one check share one run
// of an external validator through it.
Outcome validate(const std::filesystem::path& bundle, const std::string& class_id = {});

// The file in which the scenario children of one check keep the validator's
// outcome of their bundle, set by the parent for every child.
inline constexpr const char* kValidatorFileVariable = "KORVEL_VERIFY_VALIDATOR_FILE";

}  // namespace korvel::format
