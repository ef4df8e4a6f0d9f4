// Loading a shared object of plug-in code and finding its exported symbols. Code, once loaded,
// stays loaded for the life of the process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvel::platform {

// The loaded code of one shared object.
struct BundleCode {
  void* handle = nullptr;  // the system's handle, which some formats' entry functions receive
};

// The name of this system's object file format, for messages ("ELF").
extern const char* const kObjectFormat;

// True when the file is object code of this system: on Linux an ELF file, 64-bit and
// little-endian (bytes 7F 45 4C 46, then class 2 and data 1).
bool is_object_file(const std::filesystem::path& file);

// Loads one shared object file. Fails with the system's reason alone (on Linux dlerror's text,
// which names the file).
Result<BundleCode> load_code_file(const std::filesystem::path& file);

// The address of an exported symbol of the loaded code, or null.
void* find_symbol(const BundleCode& code, const char* name);

// The names an object file exports to the code that loads it, without loading it; none when it is
// not object code of this system that can be read.
std::optional<std::vector<std::string>> exported_names(const std::filesystem::path& file);

}  // namespace korvel::platform
