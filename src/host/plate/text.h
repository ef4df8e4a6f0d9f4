// Unicode text rules the plate code shares: white space, lower-casing and quoting.
#pragma once

#include <string>
#include <string_view>

namespace korvel::plate {

// The text without the Unicode white space at its start.
std::string_view drop_leading_space(std::string_view text);

// The text decoded as UTF-8 (invalid bytes replaced), trimmed of Unicode white space at both
// ends and lowered with the full Unicode simple case mapping, as code points.
std::u32string folded(std::string_view text);

// The text in double quotes with JSON's backslash escapes.
std::string json_quoted(std::string_view text);

}  // namespace korvel::plate
