// Comparing ASCII text without regard to case.
#pragma once

#include <string_view>

namespace korvel {

// Letter for letter, ASCII letters without regard to case (class ids in hex, "NaN", say).
bool same_ascii(std::string_view a, std::string_view b);

}  // namespace korvel
