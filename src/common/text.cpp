#include "common/text.h"

#include <cmath>

#include <fmt/format.h>

namespace korvel {

std::string num_text(double v) {
  if (v == 0) return "0";  // no "-0"
  return fmt::format("{}", v);
}

std::string num_text_f(float v) {
  if (v == 0) return "0";
  return fmt::format("{}", v);
}

double round_half_away(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

std::string db_text(float level) {
  if (!(level > 0)) return "-inf dB";
  const double db = 20.0 * std::log10(static_cast<double>(level));
  if (!std::isfinite(db)) return "-inf dB";
  return fmt::format("{:.1f} dB", db);
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const auto at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace korvel
