#include "portal/json_fields.h"

namespace korvel::portal {

const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> string_at(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

std::string text_or(const Json& j, const char* key, const std::string& fallback) {
  return string_at(j, key).value_or(fallback);
}

std::optional<double> number_at(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (m && m->is_number()) return m->get<double>();
  return std::nullopt;
}

Json value_or_null(const Json& j, const char* key) {
  const Json* m = member(j, key);
  return m ? *m : Json(nullptr);
}

}  // namespace korvel::portal
