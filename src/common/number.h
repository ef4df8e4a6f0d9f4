// Reading a number written in a step line or a setting: decimal digits with an
// optional sign, fraction and exponent, or inf, infinity and nan in any case.
#pragma once

#include <string_view>

#include "common/result.h"

namespace korvel {

// The number the text writes; a text that is not one gives "\"{text}\" is not a number".
// A value too large for a double reads as an infinity of its sign, one too small as zero.
Result<double> parse_number(std::string_view text);

}  // namespace korvel
