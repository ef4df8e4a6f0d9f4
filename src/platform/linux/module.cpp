// Linux bundles: the code is Contents/x86_64-linux/<stem>.so, where <stem> is the
// bundle folder's name without ".vst3". It is opened with dlopen and never closed, and so
// is a module that is one shared object.
#include "platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

#include <fmt/format.h>

namespace korvel::platform {

const char* const kBundleEntryName = "ModuleEntry";
const char* const kBundleExitName = "ModuleExit";
const char* const kObjectFormat = "ELF";

namespace {

// The bundle folder's own name: the last component that is not empty or ".".
std::string folder_name(const std::filesystem::path& bundle) {
  std::string name;
  for (const auto& part : bundle) {
    const std::string text = part.string();
    if (text.empty() || text == "." || text == "/") continue;
    name = text;
  }
  return name;
}

}  // namespace

std::filesystem::path bundle_code_path(const std::filesystem::path& bundle) {
  std::string stem = folder_name(bundle);
  constexpr std::string_view ext = ".vst3";
  if (stem.size() > ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0) {
    stem.resize(stem.size() - ext.size());
  }
  return bundle / "Contents" / "x86_64-linux" / (stem + ".so");
}

Result<BundleCode> load_bundle_code(const std::filesystem::path& bundle) {
  const std::string shown = bundle.string();
  const std::string name = folder_name(bundle);
  const std::filesystem::path code = bundle_code_path(bundle);
  struct stat info {};
  if (name.empty() || name == ".." || ::stat(code.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return error(fmt::format("{} is not a bundle", shown));
  }
  auto loaded = load_code_file(code);
  if (!loaded) return error(fmt::format("{}: {}", shown, loaded.message()));
  return loaded;
}

bool is_object_file(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(file, std::ios::binary);
  std::array<char, 6> head{};
  in.read(head.data(), head.size());
  return in.gcount() == static_cast<std::streamsize>(head.size()) && head[0] == '\x7F' &&
         head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[4] == 2 && head[5] == 1;
}

Result<BundleCode> load_code_file(const std::filesystem::path& file) {
  ::dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return error(why != nullptr ? why : "its code did not load");
  }
  return BundleCode{handle};
}

void* find_symbol(const BundleCode& code, const char* name) {
  if (code.handle == nullptr || name == nullptr) return nullptr;
  return ::dlsym(code.handle, name);
}

}  // namespace korvel::platform
