#include "faulty/faulty_core.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "faulty/crash.h"

namespace korvel::plugins::faulty {

namespace {

constexpr double kDcOffset = 0.1;         // "dc": -20 dBFS with or without input
constexpr double kNoiseWidth = 0.002;     // "noise": uniform, +-0.001
constexpr double kFeedbackMix = 0.5;      // "denormal": the low-passed path added to the signal
constexpr unsigned kRefuseEvery = 3;      // "refuse": every third block
constexpr long kShortDelay = 64;          // "latency-short": the delay it applies
constexpr unsigned kShortLatency = 32;    // and the one it reports
constexpr long kEchoSamples = 1024;       // "tail-short": the echo's spacing, and the tail it reports
constexpr double kEchoFeedback = 0.7;     // each echo 3 dB quieter: about half a second to -90 dB at 48 kHz
constexpr double kBlowUpRate = 384000.0;  // "blows-up-at-384k": from this rate on
constexpr double kBlowUpGain = 10000.0;
constexpr double kBypassWet = 0.5;        // the bypass modes' processed sound: 6 dB down
constexpr double kBypassRampSeconds = 0.01;

}  // namespace

double FaultyCore::now_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

FaultyCore::FaultyCore(Mode mode) : mode_(mode) {
    if (mode_.kind == Kind::noise) noise_.seed_from_clock();
    feedback_.set_rate(rate_);
}

void FaultyCore::set_rate(double rate) {
    rate_ = rate;
    feedback_.set_rate(rate_);
    // "stale-rate": the delay keeps the rate it was first set up with.
    if (mode_.kind != Kind::stale_rate || delay_rate_ <= 0.0) delay_rate_ = rate_;
}

void FaultyCore::activate() {
    blocks_ = 0;
    feedback_.reset();
    first_block_ = 0;
    // "latency-by-trim" adapts its processing to the trim when activated, as the host's re-activation
    // after restartComponent(kLatencyChanged) lets it.
    active_latency_ = mode_.kind == Kind::latency_by_trim ? latency_of_trim(trim_) : 0;
    if (mode_.kind == Kind::latency_short) delay_.reset_samples(kShortDelay);
    else if (mode_.kind == Kind::latency_by_trim) delay_.reset_samples(static_cast<long>(active_latency_));
    else delay_.reset(delay_rate_);
    echo_.reset_samples(kEchoSamples);
    bypass_line_.reset_samples(kBypassLatency);
    mix_[0] = mix_[1] = bypassed_ ? 1.0 : 0.0;
}

bool FaultyCore::takes_rate(double rate) const { return !(mode_.kind == Kind::refuses_384k && rate >= kBlowUpRate); }

unsigned FaultyCore::latency_samples() const {
    if (mode_.kind == Kind::latency_by_trim) return active_latency_;
    if (has_bypass()) return static_cast<unsigned>(kBypassLatency);
    return mode_.kind == Kind::latency_short ? kShortLatency : 0;
}
unsigned FaultyCore::tail_samples() const { return mode_.kind == Kind::tail_short ? static_cast<unsigned>(kEchoSamples) : 0; }

void FaultyCore::enter_process() const {
    if (mode_.kind != Kind::hang) return;
    const timespec nap{0, 10'000'000};
    for (;;) nanosleep(&nap, nullptr);
}

bool FaultyCore::begin_block(int n) {
    if (mode_.kind == Kind::fixed_block) {
        // The fault: the first block's length is taken for every block's.
        if (first_block_ == 0) first_block_ = n;
        if (n < first_block_) crash_now();
    }
    if (mode_.kind == Kind::refuse && ++blocks_ % kRefuseEvery == 0) return false;
    misuse_.on_block(mode_.kind);
    retrim();
    return true;
}

void FaultyCore::retrim() {
    // "nan-after-bad-state": a trim out of range, from a state that was not checked, makes no number.
    gain_ = mode_.kind == Kind::nan_after_bad_state && !(trim_ >= 0.0 && trim_ <= 1.0)
                ? std::numeric_limits<double>::quiet_NaN()
                : db_to_gain(trim_db(trim_));
}

void FaultyCore::render(int c, const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        double y = gain_ * (src != nullptr ? src[i] : 0.0f);
        switch (mode_.kind) {
            case Kind::denormal:
                if (c < DecayingFeedback::kChannels) y += kFeedbackMix * feedback_.process(c, static_cast<float>(y));
                break;
            case Kind::noise: y += kNoiseWidth * noise_.next(); break;
            case Kind::dc: y += kDcOffset; break;
            case Kind::nan:
                if (i == n / 2) y = std::numeric_limits<double>::quiet_NaN();
                break;
            case Kind::racy_state: y *= loaded_; break;
            case Kind::stale_rate:
            case Kind::latency_short:
                if (c < Delay::kChannels) y = delay_.process(c, static_cast<float>(y));
                break;
            case Kind::latency_by_trim:
                if (c < Delay::kChannels && active_latency_ > 0) y = delay_.process(c, static_cast<float>(y));
                break;
            case Kind::tail_short:
                // A feedback echo: what came back 1024 samples ago goes round again, quieter.
                if (c < Delay::kChannels) {
                    const float back = echo_.peek(c);
                    y += back;
                    echo_.process(c, static_cast<float>(kEchoFeedback * y));
                }
                break;
            case Kind::blows_up_at_384k:
                if (rate_ >= kBlowUpRate) y *= kBlowUpGain;
                break;
            case Kind::bypass_undelayed:
            case Kind::bypass_clicks:
                if (c < Delay::kChannels) {
                    const double x = src != nullptr ? src[i] : 0.0f;
                    const double delayed = bypass_line_.process(c, static_cast<float>(x));
                    const double dry = mode_.kind == Kind::bypass_undelayed ? x : delayed;
                    double& mix = mix_[c];
                    const double target = bypassed_ ? 1.0 : 0.0;
                    // "bypass-clicks": the switch jumps; the other ramps over 10 ms.
                    const double step = mode_.kind == Kind::bypass_clicks ? 1.0 : 1.0 / (kBypassRampSeconds * rate_);
                    mix = target > mix ? std::min(target, mix + step) : std::max(target, mix - step);
                    y = kBypassWet * gain_ * delayed * (1.0 - mix) + dry * mix;
                }
                break;
            default: break;
        }
        // "adds-into-output": the buffer is taken to start silent, as korvel's did.
        dst[i] = mode_.kind == Kind::adds_into_output ? dst[i] + static_cast<float>(y) : static_cast<float>(y);
    }
}

void FaultyCore::end_block(double started, int n) const {
    if (mode_.kind != Kind::burn) return;
    // Busy: the clock is read over and over, the thread never sleeps.
    const double until = started + mode_.burn_percent / 100.0 * n / rate_;
    while (now_seconds() < until) {
    }
}

bool FaultyCore::read_state(v::IBStream* stream) {
    // "state-loss": the stream is not even read, yet the answer is success.
    if (mode_.kind == Kind::state_loss) return true;
    if (mode_.kind == Kind::short_read) return read_state_in_one_read(stream, trim_);
    if (mode_.kind == Kind::whole_reads) return read_state_in_whole_reads(stream, trim_);
    if (mode_.kind == Kind::nan_after_bad_state) return read_state_unchecked(stream, trim_);
    if (mode_.kind == Kind::half_way_state) return read_state_half_way(stream, trim_);
    if (mode_.kind == Kind::crash_bad_state) {
        crash_unless_tagged(stream);
        if (stream->seek(0, v::kIBSeekSet, nullptr) != v::kResultOk) return false;
    }
    if (mode_.kind == Kind::racy_state) {
        // The fault: a level the audio thread reads is written in two steps with no lock, and the
        // first step (unknown, NaN) lasts longer than a block, so a process call always sees it.
        loaded_ = std::numeric_limits<double>::quiet_NaN();
        const timespec reading{0, 20'000'000};
        nanosleep(&reading, nullptr);
        const bool ok = faulty::read_state(stream, trim_);
        loaded_ = 1.0;
        return ok;
    }
    return faulty::read_state(stream, trim_);
}

bool FaultyCore::write_state(v::IBStream* stream) const { return faulty::write_state(stream, trim_); }

}  // namespace korvel::plugins::faulty
