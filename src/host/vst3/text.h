// Reading the fixed-size text fields of VST3 structures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::host::vst3 {

// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD (written as UTF-8).
std::string utf8_lossy(std::string_view bytes);

// UTF-16 units as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_lossy(std::u16string_view units);

// A fixed-size 8-bit field: the bytes up to the first NUL or the end of the field,
// decoded lossily as UTF-8, trimmed of white space.
std::string text_of(const char* field, std::size_t length);

// A fixed-size UTF-16 field (a String128 by default): the units up to the first zero
// unit or the end of the field, decoded lossily, trimmed of white space.
std::string text16(const char16_t* units, std::size_t length = 128);

}  // namespace korvel::host::vst3
