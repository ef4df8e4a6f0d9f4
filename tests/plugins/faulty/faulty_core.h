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

    // The trim, normalised. A change inside a block takes effect from the next `retrim`.
    double trim() const { return trim_; }
    void set_trim(double normalized) { trim_ = normalized; }
    // Takes the trim into the gain the samples are rendered with (begin_block does it for the block).
    void retrim();

    // The bypass modes' switch: their processed sound is 6 dB down and delayed by `latency()`
    // samples, which they report; bypassed, "bypass-clicks" gives the input back delayed, with no
    // ramp, and "bypass-undelayed" gives it back undelayed, with a 10 ms ramp.
    bool has_bypass() const { return mode_.kind == Kind::bypass_undelayed || mode_.kind == Kind::bypass_clicks; }
    int latency() const { return has_bypass() ? kBypassLatency : 0; }
    bool bypassed() const { return bypassed_; }
    void set_bypass(bool on) { bypassed_ = on; }
    static constexpr int kBypassLatency = 64;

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
    Delay bypass_line_;         // the bypass modes' latency
    bool bypassed_ = false;
    double mix_[2] = {0.0, 0.0};  // per channel: 0 processed, 1 bypassed
};

}  // namespace korvel::plugins::faulty
