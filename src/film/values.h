// Reading members of journals and telemetry items the way the film does: a missing member or one of
// the wrong type reads as the empty text, 0 or an empty list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "report/values.h"

namespace korvel::film {

using reportgen::member;

// The text member `key`, or the empty text.
inline std::string text_of(const Json& object, std::string_view key) { return reportgen::text_of(member(object, key)); }

// The number member `key`, or 0.
inline double number(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  return v.is_number() ? v.get<double>() : 0.0;
}

// The list member `key` (empty when it is not a list), elements that are not numbers read as 0.
inline std::vector<double> numbers(const Json& object, std::string_view key) {
  std::vector<double> out;
  const Json& v = member(object, key);
  if (!v.is_array()) return out;
  out.reserve(v.size());
  for (const Json& e : v) out.push_back(e.is_number() ? e.get<double>() : 0.0);
  return out;
}

inline std::string kind_of(const Json& item) { return text_of(item, "kind"); }

}  // namespace korvel::film
