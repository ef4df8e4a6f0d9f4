// How the pack commands speak: every message on standard error after "korvel: ".
#pragma once

#include <string_view>

namespace korvel::pack {

// Prints "korvel: {message}" on standard error and gives the status 2.
int complain(std::string_view message);

}  // namespace korvel::pack
