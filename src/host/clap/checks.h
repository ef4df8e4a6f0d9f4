// korvel's CLAP format validator.
#pragma once

#include <filesystem>
#include <string>

#include "host/outcome.h"

namespace korvel::format {

// korvel's CLAP conformance checks of the plug-in `class_id` of the `.clap` (the first it lists when
// empty): the module loads, then descriptor, parameters, state, lifecycle and threads, each one check.
// Loads the plug-in's code into this process.
Outcome clap_checks(const std::filesystem::path& bundle, const std::string& class_id);

}  // namespace korvel::format
