// The xorshift generator of Faulty's "noise" mode.
#pragma once

#include <cstdint>

namespace korvel::plugins::faulty {

class Noise {
public:
    // Seeds from the wall clock (nanoseconds since the epoch, lowest bit set), so no two
    // instances play the same noise.
    void seed_from_clock();
    // A uniform value in [-0.5, 0.5).
    double next();

private:
    std::uint64_t state_ = 1;
};

}  // namespace korvel::plugins::faulty
