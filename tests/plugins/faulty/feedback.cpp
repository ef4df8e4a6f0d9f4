#include "faulty/feedback.h"

#include <cmath>

namespace korvel::plugins::faulty {

namespace {

constexpr double kCutoffHz = 1000.0;
constexpr double kPi = 3.141592653589793;
constexpr int kMaxSteps = 48;
constexpr float kTolerance = 1e-6f;

// A rational tanh, exact enough for a saturator and cheap.
float saturate(float x) {
    if (x > 3.0f) x = 3.0f;
    if (x < -3.0f) x = -3.0f;
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

}  // namespace

void DecayingFeedback::set_rate(double rate) {
    if (!(rate > 0.0)) return;
    const double fc = kCutoffHz < rate * 0.45 ? kCutoffHz : rate * 0.45;
    g_ = static_cast<float>(std::tan(kPi * fc / rate));
}

void DecayingFeedback::reset() {
    for (auto& channel : state_) {
        for (float& s : channel) s = 0.0f;
    }
}

float DecayingFeedback::solve(float& state, float x) {
    // y = state + g (x - tanh y), solved for y; then the trapezoidal state update.
    const float target = state + g_ * x;
    float y = state;
    for (int step = 0; step < kMaxSteps; ++step) {
        const float t = saturate(y);
        const float f = y + g_ * t - target;
        const float slope = 1.0f + g_ * (1.0f - t * t);
        const float dy = f / slope;
        y -= dy;
        // Done when the step is small against the answer; zero is exact. Below about
        // 1.4e-39 the bound kTolerance * |y| underflows to zero and no step is small
        // enough: every denormal answer takes all kMaxSteps.
        if (std::fabs(dy) < kTolerance * std::fabs(y) || y == 0.0f) break;
    }
    state = 2.0f * y - state;
    return y;
}

float DecayingFeedback::process(int channel, float x) {
    float y = x;
    for (float& s : state_[channel]) y = solve(s, y);
    return y;
}

}  // namespace korvel::plugins::faulty
