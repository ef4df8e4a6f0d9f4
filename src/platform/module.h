// Loading the code of a plug-in bundle and finding its exported symbols.
// A bundle's code, once loaded, stays loaded for the life of the process.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace korvel::platform {

// The loaded code of one bundle.
struct BundleCode {
  void* handle = nullptr;  // what the bundle's entry function receives
};

// The name of the entry function a bundle of this system exports, and of its exit function.
extern const char* const kBundleEntryName;
extern const char* const kBundleExitName;

// The path of a bundle's code file (the folder's layout on this system).
std::filesystem::path bundle_code_path(const std::filesystem::path& bundle);

// Loads the code of the bundle folder `bundle`. The caller has checked that the folder
// exists. Fails with "{} is not a bundle" when the folder holds no code for this system,
// or "{}: {}" with the system's reason when the code does not load.
Result<BundleCode> load_bundle_code(const std::filesystem::path& bundle);

// The address of an exported symbol of the loaded code, or null.
void* find_symbol(const BundleCode& code, const char* name);

}  // namespace korvel::platform
