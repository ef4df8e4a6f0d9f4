// Reading JSON5 text (json5.org): JSON with comments, trailing commas, unquoted keys, single-quoted
// strings, line continuations, hexadecimal numbers, +/-Infinity, NaN and decimal points that lead or
// trail. VST3's moduleinfo.json is written in it.
#pragma once

#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace korvel {

// The value of the text, or why it is not JSON5: "line 3, column 1: unexpected '}'". Lines and
// columns count from 1, a column in characters. A key given twice keeps its last value; an integer
// that fits 64 bits stays an integer, any other number is a double.
Result<Json> parse_json5(std::string_view text);

}  // namespace korvel
