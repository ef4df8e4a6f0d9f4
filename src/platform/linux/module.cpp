// Plug-in code on Linux: a shared object, opened with dlopen and never closed.
#include "platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

#include "platform/linux/elf_symbols.h"


namespace korvel::platform {

const char* const kObjectFormat = "ELF";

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

std::optional<std::vector<std::string>> exported_names(const std::filesystem::path& file) {
  return read_elf_exports(file.string());
}

}  // namespace korvel::platform
