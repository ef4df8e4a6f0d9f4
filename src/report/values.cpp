#include "report/values.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "common/text.h"

namespace korvel::reportgen {

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string val(const Json& value) {
  if (value.is_null()) return "\u2013";
  if (value.is_string()) return value.get<std::string>();
  return json_compact(value);
}

std::string trim(double number) {
  if (std::isfinite(number) && number == std::floor(number)) {
    if (number == 0) return "0";
    return fmt::format("{:.0f}", number);
  }
  return num_text(number);
}

std::string signed_text(double number) {
  return (std::signbit(number) ? "-" : "+") + trim(std::fabs(number));
}

std::string short_hash(std::string_view hash) {
  if (hash.size() < 17) return std::string(hash);
  return fmt::format("{}\u2026{}", hash.substr(0, 8), hash.substr(hash.size() - 8));
}

namespace {

bool read_unsigned(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::string date_text(std::string_view date) {
  const auto parts = split(date, '-');
  std::uint64_t year = 0, month = 0, day = 0;
  if (parts.size() < 3 || !read_unsigned(parts[0], year) || !read_unsigned(parts[1], month) ||
      !read_unsigned(parts[2], day) || month < 1 || month > 12)
    return std::string(date);
  return fmt::format("{} {} {}", day, kMonths[month - 1], year);
}

std::string duration_text(const Json& seconds) {
  const double s = seconds.is_number() ? seconds.get<double>() : 0.0;
  if (s < 60) return fmt::format("{:.1f} s", s);
  const double whole = std::round(s);
  const double minutes = std::floor(whole / 60);
  return fmt::format("{:.0f} min {:.0f} s", minutes, whole - minutes * 60);
}

const Json& member(const Json& object, std::string_view key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

}  // namespace korvel::reportgen
