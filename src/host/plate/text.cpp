#include "host/plate/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "common/json.h"
#include "common/utf8.h"

namespace korvel::plate {

namespace {

// Decodes one UTF-8 sequence at `i` of well-formed text; advances `i`.
char32_t next_code(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

bool unicode_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

locale_t utf8_locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

}  // namespace

std::string_view drop_leading_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    const auto b = static_cast<unsigned char>(text[i]);
    // A byte that does not start a well-formed sequence ends the white space.
    std::size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b < 0xE0) ? 2 : (b >= 0xE0 && b < 0xF0) ? 3 : 0;
    if (len == 0 || i + len > text.size() || !is_utf8(text.substr(i, len))) break;
    if (!unicode_space(next_code(text, j))) break;
    i = j;
  }
  return text.substr(i);
}

std::u32string folded(std::string_view text) {
  const std::string s = utf8_lossy(text);
  std::u32string codes;
  for (std::size_t i = 0; i < s.size();) codes.push_back(next_code(s, i));
  std::size_t a = 0, b = codes.size();
  while (a < b && unicode_space(codes[a])) ++a;
  while (b > a && unicode_space(codes[b - 1])) --b;
  std::u32string out;
  const locale_t loc = utf8_locale();
  for (std::size_t k = a; k < b; ++k)
    out.push_back(loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(codes[k]), loc)) : codes[k]);
  return out;
}

std::string json_quoted(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvel::plate
