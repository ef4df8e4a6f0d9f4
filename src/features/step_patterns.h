// The language of step patterns: where a step's values go (`{}`), how they are captured from a step's
// text and read as numbers.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvel::steps {

// The values a step text gives for `{}` in the pattern, or nothing when the text does not fit it.
// Every value is a single word: non-empty and without a space.
std::optional<std::vector<std::string>> capture(std::string_view pattern, std::string_view text);

// The capture at `index` as a number: decimal digits with an optional sign, fraction and exponent,
// or inf, infinity or nan in any case. A missing capture reads as the empty text.
Result<double> num(const std::vector<std::string>& captures, std::size_t index);

// A number used as a count or a size: truncated toward zero; negative values and NaN give 0, values
// beyond the type's range give its largest value.
template <class T = std::size_t>
constexpr T whole(double v) {
  static_assert(std::numeric_limits<T>::is_integer && !std::numeric_limits<T>::is_signed);
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace korvel::steps
