// The Linux VST3 bundle: a folder whose code is Contents/x86_64-linux/<stem>.so, where <stem> is the
// folder's name without ".vst3", entered through ModuleEntry and left through ModuleExit.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "platform/module.h"

namespace korvel::host::vst3 {

// The names of the entry function a bundle exports, and of its exit function.
inline constexpr const char* kBundleEntryName = "ModuleEntry";
inline constexpr const char* kBundleExitName = "ModuleExit";

// The path of a bundle's code file.
std::filesystem::path bundle_code_path(const std::filesystem::path& bundle);

// Loads the code of the bundle folder `bundle`. The caller has checked that the folder
// exists. Fails with "{} is not a bundle" when the folder holds no code for this system,
// or "{}: {}" with the system's reason when the code does not load.
Result<platform::BundleCode> load_bundle_code(const std::filesystem::path& bundle);

}  // namespace korvel::host::vst3
