// The function symbols of an ELF file's full symbol table (.symtab, falling back to
// .dynsym), for naming an address inside a loaded module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::platform {

struct ElfFunction {
  std::uint64_t start = 0;  // as the file's symbol table gives it
  std::uint64_t size = 0;
  std::string name;         // as written (mangled)
};

struct ElfFunctions {
  bool absolute = false;              // an ET_EXEC file: symbol values are addresses
  std::vector<ElfFunction> functions;  // sorted by start
};

// Reads the file's function symbols; none when it is not a readable 64-bit ELF file.
std::optional<ElfFunctions> read_elf_functions(const std::string& path);

// The names of the functions and objects the file's dynamic symbol table exports (defined, global
// or weak, not hidden), in the table's order; none when it is not a readable 64-bit ELF file.
std::optional<std::vector<std::string>> read_elf_exports(const std::string& path);

// The function whose span holds the value (a file offset for a shared object, an address
// for an ET_EXEC file), or none.
const ElfFunction* function_at(const ElfFunctions& table, std::uint64_t value);

}  // namespace korvel::platform
