#include "common/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/ascii.h"

namespace korvel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional fraction (".5" and "5." both count) and exponent; the
// sign has already been taken off.
bool decimal_form(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exp_start) return false;
  }
  return i == s.size();
}

// Whether a decimal form out of a double's range lies above 1: the power of ten
// of its first non-zero digit, plus its exponent, is positive.
bool beyond_one(std::string_view s) {
  long long power = 0;
  std::size_t i = 0;
  bool seen = false;
  std::size_t whole_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++whole_digits, ++i;
  for (std::size_t k = 0; k < whole_digits; ++k) {
    if (s[k] != '0') {
      power = static_cast<long long>(whole_digits - k) - 1;
      seen = true;
      break;
    }
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (long long k = 1; i < s.size() && is_digit(s[i]); ++i, ++k) {
      if (!seen && s[i] != '0') {
        power = -k;
        seen = true;
      }
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    long long e = 0;
    for (; i < s.size(); ++i) e = std::min(e * 10 + (s[i] - '0'), 1'000'000'000'000LL);
    power += negative ? -e : e;
  }
  return power > 0;
}

}  // namespace

Result<double> parse_number(std::string_view text) {
  const auto not_a_number = [&] { return error(fmt::format("\"{}\" is not a number", text)); };

  std::string_view s = text;
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  const double sign = negative ? -1.0 : 1.0;
  if (same_ascii(s, "inf") || same_ascii(s, "infinity")) return sign * HUGE_VAL;
  if (same_ascii(s, "nan")) return std::copysign(std::nan(""), sign);
  if (!decimal_form(s)) return not_a_number();

  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return sign * (beyond_one(s) ? HUGE_VAL : 0.0);
  if (ec != std::errc() || end != s.data() + s.size()) return not_a_number();
  return sign * value;
}

}  // namespace korvel
