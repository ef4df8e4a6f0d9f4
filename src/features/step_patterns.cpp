#include "features/step_patterns.h"

#include "common/number.h"

namespace korvel::steps {

namespace {

constexpr std::string_view kMarker = "{}";

}  // namespace

std::optional<std::vector<std::string>> capture(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto at = pattern.find(kMarker, start);
    if (at == std::string_view::npos) {
      pieces.push_back(pattern.substr(start));
      break;
    }
    pieces.push_back(pattern.substr(start, at - start));
    start = at + kMarker.size();
  }

  if (text.substr(0, pieces[0].size()) != pieces[0]) return std::nullopt;
  std::string_view rest = text.substr(pieces[0].size());
  std::vector<std::string> captures;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    std::string_view value;
    if (i + 1 < pieces.size()) {
      if (piece.empty()) return std::nullopt;
      const auto at = rest.find(piece);
      if (at == std::string_view::npos) return std::nullopt;
      value = rest.substr(0, at);
      rest = rest.substr(at + piece.size());
    } else {
      if (rest.size() < piece.size() || rest.substr(rest.size() - piece.size()) != piece) return std::nullopt;
      value = rest.substr(0, rest.size() - piece.size());
      rest = {};
    }
    if (value.empty() || value.find(' ') != std::string_view::npos) return std::nullopt;
    captures.emplace_back(value);
  }
  if (!rest.empty()) return std::nullopt;
  return captures;
}

Result<double> num(const std::vector<std::string>& captures, std::size_t index) {
  return parse_number(index < captures.size() ? std::string_view(captures[index]) : std::string_view());
}

}  // namespace korvel::steps
