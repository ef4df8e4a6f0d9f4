// Strict readers of the numbers found in addresses and HTTP answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::portal {

// A decimal number from 0 to 65535, a leading '+' allowed; nothing else.
std::optional<uint16_t> parse_decimal_u16(std::string_view text);

// A hexadecimal number of at most 64 bits (either letter case), a leading '+'
// allowed; nothing else.
std::optional<uint64_t> parse_hex_u64(std::string_view text);

}  // namespace korvel::portal
