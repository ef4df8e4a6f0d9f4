// A delay line of each channel: the "stale-rate" mode's 1 ms, in samples of the rate it is sized with,
// or a length in samples ("latency-short", "latency-by-trim", "tail-short"'s echo, the bypass modes' latency).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace korvel::plugins::faulty {

class Delay {
public:
    static constexpr int kChannels = 2;
    static constexpr int kMaxSamples = 1024;

    // Clears the lines and sizes them for 1 ms at `rate`.
    void reset(double rate) { reset_samples(rate > 0.0 ? std::lround(rate / 1000.0) : 1); }
    // Clears the lines and sizes them for `samples` (1 to kMaxSamples).
    void reset_samples(long samples) {
        length_ = static_cast<std::size_t>(samples < 1 ? 1 : (samples > kMaxSamples ? kMaxSamples : samples));
        for (auto& line : lines_) line.fill(0.0f);
        at_.fill(0);
    }

    // The sample written `length` samples ago on this channel, which the next `process` gives back.
    float peek(int channel) const {
        const auto c = static_cast<std::size_t>(channel);
        return lines_[c][at_[c]];
    }

    // The sample written `length` samples ago on this channel.
    float process(int channel, float x) {
        const auto c = static_cast<std::size_t>(channel);
        float& slot = lines_[c][at_[c]];
        const float y = slot;
        slot = x;
        at_[c] = (at_[c] + 1) % length_;
        return y;
    }

private:
    std::array<std::array<float, kMaxSamples>, kChannels> lines_{};
    std::array<std::size_t, kChannels> at_{};
    std::size_t length_ = 1;
};

}  // namespace korvel::plugins::faulty
