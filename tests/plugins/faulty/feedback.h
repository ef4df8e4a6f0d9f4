// The feedback path of Faulty's "denormal" mode: four saturating one-pole low-passes
// in zero-delay-feedback form per channel, each solving its implicit equation with
// Newton's method to a tolerance relative to the answer.
//
// While sound goes through, a solve takes two or three steps, and a silent fresh
// instance takes one (zero is exact). When the input stops, the states decay into the
// denormal range and stay there (a denormal times a factor just below one rounds back
// to itself). There the tolerance, relative to the answer, underflows to zero and can
// never be met, so every solve runs to its step limit: the cost per sample grows some
// twentyfold as the sound dies away, on any processor, on top of whatever the
// processor itself charges for denormal arithmetic. Flushing denormals to zero
// (FTZ/DAZ, or by hand in the state) cures it; this path deliberately does not.
#pragma once

namespace korvel::plugins::faulty {

class DecayingFeedback {
public:
    static constexpr int kChannels = 2;
    static constexpr int kStages = 4;

    void set_rate(double rate);
    void reset();
    // One sample of channel `channel` (0 or 1) through the stages.
    float process(int channel, float x);

private:
    float solve(float& state, float x);

    float g_ = 0.0f;
    float state_[kChannels][kStages] = {};
};

}  // namespace korvel::plugins::faulty
