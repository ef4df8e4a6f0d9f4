// What a status line needs to know of the terminal it is drawn on.
#pragma once

#include <optional>
#include <string_view>

namespace korvel::platform {

// The width in columns of the terminal that standard error writes to; nothing when standard error
// is not a terminal. A terminal that does not tell its width counts as 80 columns.
std::optional<unsigned> error_terminal_columns();

// Writes the bytes to standard error at once, past any buffering.
void write_error(std::string_view bytes);

}  // namespace korvel::platform
