// The rig's small pseudo-random generator (xorshift with a multiplied output):
// the same seed gives the same sequence on every machine.
#pragma once

#include <cstdint>

namespace korvel::rig {

// Advances the state and returns a double in [0, 1).
inline double next_unit(std::uint64_t& x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return static_cast<double>((x * 0x2545f4914f6cdd1dULL) >> 11) * 0x1.0p-53;
}

// The starting state for a parameter seed: never 0, so every seed gives a usable sequence.
inline std::uint64_t seed_state(std::uint64_t seed) { return (seed * 0x9e3779b97f4a7c15ULL) | 1; }

}  // namespace korvel::rig
