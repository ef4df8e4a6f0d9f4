# Writes OUT_DIR/embedded.h and OUT_DIR/embedded.cpp holding the bytes of FILES (paths relative to
# SOURCE_DIR). Run by the build with cmake -P.
file(MAKE_DIRECTORY ${OUT_DIR})

set(header "// Generated from assets/ by embed.cmake: do not edit.
#pragma once

#include <string_view>

namespace korvel::assets {

// The bytes of the embedded file at `path` (relative to assets/, e.g. \"fonts/Archivo-800.woff2\"),
// or an empty view when no such file is embedded.
std::string_view file(std::string_view path);

}  // namespace korvel::assets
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

set(source "// Generated from assets/ by embed.cmake: do not edit.
#include \"assets/embedded.h\"

#include <cstddef>

namespace korvel::assets {
namespace {

${arrays}// Plain pointers and sizes, so the table is ready before any constructor runs.
struct Entry {
  const char* path;
  const unsigned char* bytes;
  std::size_t size;
};

const Entry kEntries[] = {
${entries}};

}  // namespace

std::string_view file(std::string_view path) {
  for (const Entry& e : kEntries)
    if (path == e.path) return {reinterpret_cast<const char*>(e.bytes), e.size};
  return {};
}

}  // namespace korvel::assets
")

file(WRITE ${OUT_DIR}/embedded.h "${header}")
file(WRITE ${OUT_DIR}/embedded.cpp "${source}")
