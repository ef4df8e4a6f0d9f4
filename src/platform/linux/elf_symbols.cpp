#include "platform/linux/elf_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace korvel::platform {

namespace {

// A read-only mapping of a whole file, unmapped on scope exit.
struct Mapped {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  ~Mapped() {
    if (bytes != nullptr) munmap(const_cast<unsigned char*>(bytes), size);
  }
};

bool map_file(const std::string& path, Mapped& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  void* at = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    at = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (at == MAP_FAILED) return false;
  out.bytes = static_cast<const unsigned char*>(at);
  out.size = static_cast<std::size_t>(st.st_size);
  return true;
}

bool within(const Mapped& file, std::uint64_t offset, std::uint64_t length) {
  return offset <= file.size && length <= file.size - offset;
}

// The function symbols of one symbol-table section, or false when the section is unreadable.
bool read_table(const Mapped& file, const Elf64_Shdr* sections, std::size_t count, const Elf64_Shdr& table,
                std::vector<ElfFunction>& out) {
  if (table.sh_link >= count || table.sh_entsize != sizeof(Elf64_Sym)) return false;
  const Elf64_Shdr& strings = sections[table.sh_link];
  if (!within(file, table.sh_offset, table.sh_size) || !within(file, strings.sh_offset, strings.sh_size)) {
    return false;
  }
  const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.bytes + table.sh_offset);
  const char* names = reinterpret_cast<const char*>(file.bytes + strings.sh_offset);
  const std::size_t n = table.sh_size / sizeof(Elf64_Sym);
  for (std::size_t i = 0; i < n; ++i) {
    const Elf64_Sym& s = symbols[i];
    if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_value == 0) continue;
    if (s.st_name >= strings.sh_size) continue;
    const char* name = names + s.st_name;
    const std::size_t length = strnlen(name, strings.sh_size - s.st_name);
    if (length == 0) continue;
    out.push_back({s.st_value, s.st_size, std::string(name, length)});
  }
  return true;
}

// The file's ELF header, its section headers within the file, or null when it is not a readable 64-bit ELF file.
const Elf64_Ehdr* elf_header(const Mapped& file) {
  if (file.size < sizeof(Elf64_Ehdr)) return nullptr;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.bytes);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) return nullptr;
  if (header->e_shentsize != sizeof(Elf64_Shdr) ||
      !within(file, header->e_shoff, std::uint64_t{header->e_shnum} * sizeof(Elf64_Shdr))) {
    return nullptr;
  }
  return header;
}

}  // namespace

std::optional<std::vector<std::string>> read_elf_exports(const std::string& path) {
  Mapped file;
  if (!map_file(path, file)) return std::nullopt;
  const Elf64_Ehdr* header = elf_header(file);
  if (header == nullptr) return std::nullopt;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.bytes + header->e_shoff);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& table = sections[i];
    if (table.sh_type != SHT_DYNSYM) continue;
    if (table.sh_link >= header->e_shnum || table.sh_entsize != sizeof(Elf64_Sym)) return std::nullopt;
    const Elf64_Shdr& strings = sections[table.sh_link];
    if (!within(file, table.sh_offset, table.sh_size) || !within(file, strings.sh_offset, strings.sh_size)) {
      return std::nullopt;
    }
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.bytes + table.sh_offset);
    const char* names = reinterpret_cast<const char*>(file.bytes + strings.sh_offset);
    for (std::size_t k = 0; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
      const Elf64_Sym& s = symbols[k];
      const unsigned type = ELF64_ST_TYPE(s.st_info), bind = ELF64_ST_BIND(s.st_info);
      if (s.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
      if ((bind != STB_GLOBAL && bind != STB_WEAK) || ELF64_ST_VISIBILITY(s.st_other) == STV_HIDDEN) continue;
      if (s.st_name >= strings.sh_size) continue;
      const char* name = names + s.st_name;
      const std::size_t length = strnlen(name, strings.sh_size - s.st_name);
      if (length > 0) out.emplace_back(name, length);
    }
  }
  return out;
}

std::optional<ElfFunctions> read_elf_functions(const std::string& path) {
  Mapped file;
  if (!map_file(path, file)) return std::nullopt;
  const Elf64_Ehdr* header = elf_header(file);
  if (header == nullptr) return std::nullopt;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.bytes + header->e_shoff);

  ElfFunctions out;
  out.absolute = header->e_type == ET_EXEC;
  // The full table names hidden and local functions too; the dynamic one only exports.
  for (std::uint32_t wanted : {std::uint32_t{SHT_SYMTAB}, std::uint32_t{SHT_DYNSYM}}) {
    for (std::size_t i = 0; i < header->e_shnum; ++i) {
      if (sections[i].sh_type == wanted) read_table(file, sections, header->e_shnum, sections[i], out.functions);
    }
    if (!out.functions.empty()) break;
  }
  std::sort(out.functions.begin(), out.functions.end(),
            [](const ElfFunction& a, const ElfFunction& b) { return a.start < b.start; });
  return out;
}

const ElfFunction* function_at(const ElfFunctions& table, std::uint64_t value) {
  auto after = std::upper_bound(table.functions.begin(), table.functions.end(), value,
                                [](std::uint64_t v, const ElfFunction& f) { return v < f.start; });
  // Several symbols may start at or before the value (aliases, nested spans): take the
  // nearest one whose span holds it.
  for (int looked = 0; after != table.functions.begin() && looked < 64; ++looked) {
    --after;
    if (value < after->start + std::max<std::uint64_t>(after->size, 1)) return &*after;
  }
  return nullptr;
}

}  // namespace korvel::platform
