#include "host/plugin.h"

#include "common/text.h"

namespace korvel::host {

bool is_instrument(std::string_view subcategories) {
  for (const std::string& piece : split(subcategories, '|')) {
    const std::string_view word = trim(piece);
    if (word.size() != 10) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == "instrument"[i];
    }
    if (same) return true;
  }
  return false;
}
}  // namespace korvel::host
