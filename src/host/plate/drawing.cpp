// The safety rules of a plate's drawing: a plate is a picture, never code, and it fetches nothing
// from outside itself.
#include <fmt/format.h>

#include "common/text.h"
#include "host/plate/plate.h"
#include "host/plate/text.h"

namespace korvel::plate {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> substring_fault(const std::string& t) {
  if (t.find("<script") != std::string::npos) return "the drawing carries a <script>: a plate is a picture, never code";
  if (t.find("<foreignobject") != std::string::npos)
    return "the drawing carries a <foreignObject>: HTML has no place on a plate";
  for (const char* tag : {"<iframe", "<object", "<embed"})
    if (t.find(tag) != std::string::npos) return fmt::format("the drawing embeds another document ({}>)", tag);
  if (t.find("javascript:") != std::string::npos) return "the drawing carries a javascript: link";
  if (t.find("@import") != std::string::npos) return "the drawing's style imports another sheet (@import)";
  for (std::size_t at = t.find("url("); at != std::string::npos; at = t.find("url(", at + 4)) {
    std::size_t i = at + 4;
    while (i < t.size() && (space(t[i]) || t[i] == '"' || t[i] == '\'')) ++i;
    const std::string_view rest = std::string_view(t).substr(i);
    if (starts_with(rest, "http") || starts_with(rest, "//"))
      return "the drawing's style fetches from outside itself (url(http...))";
  }
  return std::nullopt;
}

std::optional<std::string> attribute_fault(std::string_view name, std::string_view value) {
  if (name.size() > 2 && starts_with(name, "on"))
    return fmt::format("the drawing carries an event handler ({}=): a plate is a picture, never code", name);
  const std::size_t colon = name.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  if (local == "src" || local == "href") {
    const std::string_view v = drop_leading_space(value);
    for (const char* outside : {"http:", "https:", "//", "data:text"})
      if (starts_with(v, outside))
        return fmt::format("the drawing links outside itself ({}=): an href or src stays inside the drawing", name);
  }
  return std::nullopt;
}

// Walks the markup tag by tag, skipping comments and character data.
std::optional<std::string> markup_fault(std::string_view t) {
  const std::size_t n = t.size();
  std::size_t i = t.find('<');
  while (i != std::string_view::npos && i < n) {
    const std::string_view at = t.substr(i);
    if (starts_with(at, "<!--")) {
      const std::size_t end = t.find("-->", i + 4);
      i = end == std::string_view::npos ? n : end + 3;
    } else if (starts_with(at, "<![cdata[")) {
      const std::size_t end = t.find("]]>", i + 9);
      i = end == std::string_view::npos ? n : end + 3;
    } else {
      std::size_t j = i + 1;
      while (j < n && !space(t[j]) && t[j] != '>') ++j;  // the tag name
      while (j < n && t[j] != '>') {
        if (space(t[j]) || t[j] == '/' || t[j] == '?') {
          ++j;
          continue;
        }
        const std::size_t name_start = j;
        while (j < n && !space(t[j]) && t[j] != '/' && t[j] != '=' && t[j] != '>') ++j;
        const std::string_view name = t.substr(name_start, j - name_start);
        std::size_t k = j;
        while (k < n && space(t[k])) ++k;
        std::string_view value;
        if (k < n && t[k] == '=') {
          ++k;
          while (k < n && space(t[k])) ++k;
          if (k < n && (t[k] == '"' || t[k] == '\'')) {
            const char quote = t[k];
            const std::size_t close = t.find(quote, k + 1);
            const std::size_t stop = close == std::string_view::npos ? n : close;
            value = t.substr(k + 1, stop - k - 1);
            k = close == std::string_view::npos ? n : close + 1;
          } else {
            const std::size_t start = k;
            while (k < n && !space(t[k]) && t[k] != '>') ++k;
            value = t.substr(start, k - start);
          }
          j = k;
        }
        if (auto fault = attribute_fault(name, value)) return fault;
      }
      i = j < n ? j + 1 : n;
    }
    i = i < n ? t.find('<', i) : std::string_view::npos;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> drawing_fault(std::string_view drawing) {
  const std::string t = lowered(drawing);
  if (auto fault = substring_fault(t)) return fault;
  return markup_fault(t);
}

}  // namespace korvel::plate
