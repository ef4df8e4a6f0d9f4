// Small text and number helpers shared by every subsystem.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A number in its shortest exact decimal form: 10, 12.5, -80, 0.1.
std::string num_text(double v);
// The same for a single-precision value (its own shortest form, 0.1f gives "0.1").
std::string num_text_f(float v);

// Rounds half away from zero at the given number of decimals
// (value times 10^d rounded to a whole number, divided back).
double round_half_away(double v, int decimals = 0);

// A level as "{:.1} dB", or "-inf dB" when it is not above zero or its
// decibel value is not finite. 0.5 gives "-6.0 dB", 1 gives "0.0 dB".
std::string db_text(float level);

std::string_view trim(std::string_view s);
std::vector<std::string> split(std::string_view s, char sep);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace korvel
