// The memory this process holds.
#pragma once

#include <cstdint>
#include <optional>

namespace korvel::platform {

// The resident set of this process in bytes, as the system counts it; none when it
// cannot be read.
std::optional<std::uint64_t> resident_bytes();

}  // namespace korvel::platform
