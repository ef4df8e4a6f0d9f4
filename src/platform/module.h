// Loading the code of a plug-in bundle, or of a plug-in that is one shared object, and
// finding its exported symbols.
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

// The name of this system's object file format, for messages ("ELF").
extern const char* const kObjectFormat;

// The path of a bundle's code file (the folder's layout on this system).
std::filesystem::path bundle_code_path(const std::filesystem::path& bundle);

// Loads the code of the bundle folder `bundle`. The caller has checked that the folder
// exists. Fails with "{} is not a bundle" when the folder holds no code for this system,
// or "{}: {}" with the system's reason when the code does not load.
Result<BundleCode> load_bundle_code(const std::filesystem::path& bundle);

// True when the file is object code of this system: on Linux an ELF file, 64-bit and
// little-endian (bytes 7F 45 4C 46, then class 2 and data 1).
bool is_object_file(const std::filesystem::path& file);

// Loads one shared object file (a module that is a file rather than a bundle folder). Fails
// with the system's reason alone (on Linux dlerror's text, which names the file).
Result<BundleCode> load_code_file(const std::filesystem::path& file);

// The address of an exported symbol of the loaded code, or null.
void* find_symbol(const BundleCode& code, const char* name);

}  // namespace korvel::platform
