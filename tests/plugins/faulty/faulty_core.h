// Faulty's sound and state, whatever the format that hosts it: a pass-through with a trim that
// misbehaves as its mode says, block by block and sample by sample, and the mode's way of reading
// a state. The VST3 processor and the CLAP plug-in both run on it.
#pragma once

#include "faulty/delay.h"
#include "faulty/faulty_model.h"
#include "faulty/feedback.h"
#include "faulty/mode.h"
#include "faulty/noise.h"
#include "faulty/realtime_misuse.h"

namespace korvel::plugins::faulty {

class FaultyCore {
public:
    explicit FaultyCore(Mode mode);

    const Mode& mode() const { return mode_; }
    int main_channels() const { return mode_.kind == Kind::mono ? 1 : 2; }

    // The sample rate the host sets up ("stale-rate" sizes its delay by the first one only).
    void set_rate(double rate);
    // The host activates the plug-in: the block count, the feedback, the first block and the
    // delay start again.
    void activate();

    // At the start of every process call: "hang" never returns.
    void enter_process() const;
    // Before a block of `n` samples: "fixed-block" dies on a block shorter than the first, the
    // four real-time misuses make their call. False when "refuse" refuses it.
    bool begin_block(int n);
    // One channel's `n` samples from `src` (none: silence) into `dst`, with the trim and the mode.
    void render(int channel, const float* src, float* dst, int n);
    // After the block: "burn" busy-waits its share of the block's real-time length since `started`.
    void end_block(double started, int n) const;

    // The state through `stream` as the mode reads it; false when it is refused.
    bool read_state(v::IBStream* stream);
    bool write_state(v::IBStream* stream) const;

    // Whether it runs at `rate`: "refuses-384k" does not from 384000 Hz on.
    bool takes_rate(double rate) const;

    // The latency and the tail it reports, in samples: what "latency-short" and "tail-short" make
    // short, else none.
    unsigned latency_samples() const;
    unsigned tail_samples() const;

    // The trim, normalised.
    double trim() const { return trim_; }
    void set_trim(double normalized) { trim_ = normalized; }

    static double now_seconds();

private:
    const Mode mode_;
    double trim_ = 0.5;
    double gain_ = 1.0;  // of the trim, per block
    double rate_ = 48000.0;
    unsigned long long blocks_ = 0;
    Noise noise_;
    DecayingFeedback feedback_;
    RealtimeMisuse misuse_;
    int first_block_ = 0;      // "fixed-block": the first block's length since activation
    double delay_rate_ = 0.0;  // "stale-rate": the rate the delay is sized by
    double loaded_ = 1.0;      // "racy-state": NaN while a state is read
    unsigned active_latency_ = 0;  // "latency-by-trim": the latency of the last activation
    Delay delay_;   // "stale-rate", "latency-short", "latency-by-trim"
    Delay echo_;    // "tail-short"
};

}  // namespace korvel::plugins::faulty
