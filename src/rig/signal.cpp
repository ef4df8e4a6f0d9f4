#include "rig/signal.h"

#include <cmath>
#include <limits>

namespace korvel::rig {

TestTone::TestTone(double rate) : step_(static_cast<float>(220.0 / rate)) {}

void TestTone::fill(float* out, std::size_t n, bool on) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = on ? std::sin(phase_ * 6.2831855f) * 0.25f : 0.0f;
    const float next = phase_ + step_;
    phase_ = next - std::floor(next);
  }
}

std::size_t blocks_for(double rate, double seconds, std::size_t block) {
  const double blocks = std::ceil(rate * seconds / static_cast<double>(block));
  if (!(blocks > 1)) return 1;
  if (blocks >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(blocks);
}

}  // namespace korvel::rig
