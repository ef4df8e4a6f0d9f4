#include "host/vst3/text.h"

#include "common/text.h"
#include "common/utf8.h"

namespace korvel::host::vst3 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// A decoder that replaces each maximal invalid subpart with one U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    int need = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      c = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      c = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      append_utf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        complete = false;
        break;
      }
      const auto b = static_cast<unsigned char>(bytes[j]);
      const unsigned char min = k == 0 ? lo : 0x80;
      const unsigned char max = k == 0 ? hi : 0xBF;
      if (b < min || b > max) {
        complete = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
    }
    append_utf8(out, complete ? c : kReplacement);
    i = j;
  }
  return out;
}

std::string utf16_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                           (static_cast<char32_t>(units[i + 1]) - 0xDC00);
        append_utf8(out, c);
        ++i;
      } else {
        append_utf8(out, kReplacement);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string text_of(const char* field, std::size_t length) {
  if (field == nullptr) return {};
  std::size_t end = 0;
  while (end < length && field[end] != '\0') ++end;
  return std::string(trim(utf8_lossy(std::string_view(field, end))));
}

std::string text16(const char16_t* units, std::size_t length) {
  if (units == nullptr) return {};
  std::size_t end = 0;
  while (end < length && units[end] != 0) ++end;
  return std::string(trim(utf16_lossy(std::u16string_view(units, end))));
}

}  // namespace korvel::host::vst3
