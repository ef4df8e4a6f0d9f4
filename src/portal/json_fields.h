// Reading the members of a portal answer that may be missing or of another type.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"

namespace korvel::portal {

// The member, or null when `j` is not an object or has no such member.
const Json* member(const Json& j, const char* key);
// The member when it is a string.
std::optional<std::string> string_at(const Json& j, const char* key);
// The member when it is a string, else `fallback`.
std::string text_or(const Json& j, const char* key, const std::string& fallback);
// The member when it is a number.
std::optional<double> number_at(const Json& j, const char* key);
// The member as it stands, or null.
Json value_or_null(const Json& j, const char* key);

}  // namespace korvel::portal
