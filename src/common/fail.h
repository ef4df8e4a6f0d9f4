// The one way a command ends on a fatal error.
#pragma once

#include <string_view>

namespace korvel {

// Prints "korvel: {message}" and a line feed on standard error; exits with status 2.
[[noreturn]] void fail(std::string_view message);

}  // namespace korvel
