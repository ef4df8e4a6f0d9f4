// Reading JSON text that came from outside: journals, profiles, manifests, answers.
#pragma once

#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace korvel {

// The JSON value of the text. Whatever is wrong with it (bad syntax, a number too large for a
// double), the message is the reader's own words without its "[json.exception...] " tag.
Result<Json> parse_json(std::string_view text);

}  // namespace korvel
