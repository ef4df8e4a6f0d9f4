// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <string>
#include <string_view>

namespace korvel {

std::string base64(std::string_view bytes);

}  // namespace korvel
