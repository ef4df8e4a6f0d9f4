#include "faulty/noise.h"

#include <ctime>

namespace korvel::plugins::faulty {

void Noise::seed_from_clock() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        state_ = 1;
        return;
    }
    state_ = (static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec)) | 1ull;
}

double Noise::next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t bits = (state_ * 0x2545F4914F6CDD1Dull) >> 11;
    return static_cast<double>(bits) * 0x1.0p-53 - 0.5;
}

}  // namespace korvel::plugins::faulty
