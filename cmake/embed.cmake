# Writes OUT_DIR/embedded.h and OUT_DIR/embedded.cpp holding the bytes of FILES (paths relative to
# SOURCE_DIR), reached in namespace NAMESPACE through file("path") or, in the order of FILES, through
# files(). FOLDER names the source folder in the generated comments. Run by the build with cmake -P.
file(MAKE_DIRECTORY ${OUT_DIR})
get_filename_component(include_dir ${OUT_DIR} NAME)

set(header "// Generated from ${FOLDER}/ by embed.cmake: do not edit.
#pragma once

#include <span>
#include <string_view>

namespace ${NAMESPACE} {

// The bytes of the embedded file at `path` (relative to ${FOLDER}/), or an empty view when no such
// file is embedded.
std::string_view file(std::string_view path);

// One embedded file: its path relative to ${FOLDER}/ and its bytes.
struct File {
  std::string_view path;
  std::string_view bytes;
};

// Every embedded file, in the order the build listed them.
std::span<const File> files();

}  // namespace ${NAMESPACE}
")

set(arrays "")
set(entries "")
set(index 0)
foreach(f IN LISTS FILES)
  file(READ ${SOURCE_DIR}/${f} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the initialiser into lines of 32 bytes.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "// ${f}\nalignas(16) const unsigned char k${index}[${size} + 1] = {\n${bytes}0x00};\n\n")
  string(APPEND entries "    {\"${f}\", k${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from ${FOLDER}/ by embed.cmake: do not edit.
#include \"${include_dir}/embedded.h\"

#include <cstddef>
#include <vector>

namespace ${NAMESPACE} {
namespace {

${arrays}// Plain pointers and sizes, so the table is ready before any constructor runs.
struct Entry {
  const char* path;
  const unsigned char* bytes;
  std::size_t size;
};

const Entry kEntries[] = {
${entries}};

std::string_view bytes_of(const Entry& e) { return {reinterpret_cast<const char*>(e.bytes), e.size}; }

}  // namespace

std::string_view file(std::string_view path) {
  for (const Entry& e : kEntries)
    if (path == e.path) return bytes_of(e);
  return {};
}

std::span<const File> files() {
  static const std::vector<File> all = [] {
    std::vector<File> list;
    for (const Entry& e : kEntries) list.push_back({e.path, bytes_of(e)});
    return list;
  }();
  return all;
}

}  // namespace ${NAMESPACE}
")

# Written only when changed, so that the objects built from them are not rebuilt for nothing.
file(CONFIGURE OUTPUT ${OUT_DIR}/embedded.h CONTENT "${header}" @ONLY)
file(CONFIGURE OUTPUT ${OUT_DIR}/embedded.cpp CONTENT "${source}" @ONLY)
