// UTF-8 checks and lossy decoding of bytes that come from outside (tool
// output, plug-in strings, the environment).
#pragma once

#include <string>
#include <string_view>

namespace korvel {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD: each
// maximal prefix of a valid sequence, or else each single bad byte, becomes
// one replacement character.
std::string utf8_lossy(std::string_view bytes);

// Appends the code point `c` (at most U+10FFFF, no surrogate) to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace korvel
