#include "synth/voices.h"

#include <cmath>

namespace korvel::plugins::synth {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kAttackSeconds = 0.002;
constexpr double kVoiceLevel = 0.15;  // a full-velocity voice's peak
constexpr double kVibratoHz = 5.0;

}  // namespace

void Voices::set_rate(double rate) {
    if (rate > 0.0 && std::isfinite(rate)) rate_ = rate;
}

void Voices::reset() {
    for (Voice& v : voices_) v = Voice{};
    lfo_phase_ = 0.0;
    started_ = 0;
}

void Voices::note_on(int channel, int pitch, double velocity, double tuning_cents) {
    Voice* target = nullptr;
    for (Voice& v : voices_) {
        if (v.on && v.channel == channel && v.pitch == pitch) target = &v;
    }
    if (target == nullptr) {
        for (Voice& v : voices_) {
            if (!v.on) {
                target = &v;
                break;
            }
        }
    }
    if (target == nullptr) {
        // Steal the oldest voice, a releasing one first.
        for (Voice& v : voices_) {
            if (target == nullptr || (v.releasing && !target->releasing) ||
                (v.releasing == target->releasing && v.age < target->age)) {
                target = &v;
            }
        }
    }
    const bool restart = target->on;
    target->on = true;
    target->releasing = false;
    target->channel = channel;
    target->pitch = pitch;
    target->amplitude = kVoiceLevel * velocity;
    const double semitones = pitch - 69 + tuning_cents / 100.0;
    target->increment = 440.0 * std::exp2(semitones / 12.0) / rate_;
    if (!restart) {
        target->phase = 0.0;
        target->level = 0.0;
    }
    target->age = ++started_;
}

void Voices::release(Voice& voice, double seconds) {
    if (!voice.on || voice.releasing) return;
    voice.releasing = true;
    const double samples = std::fmax(1.0, seconds * rate_);
    voice.release_step = voice.level / samples;
    if (voice.release_step <= 0.0) voice.on = false;
}

void Voices::note_off(int channel, int pitch, double seconds) {
    for (Voice& v : voices_) {
        if (v.on && v.channel == channel && v.pitch == pitch) release(v, seconds);
    }
}

void Voices::release_all(double seconds) {
    for (Voice& v : voices_) release(v, seconds);
}

int Voices::sounding() const {
    int n = 0;
    for (const Voice& v : voices_) n += v.on ? 1 : 0;
    return n;
}

void Voices::render(float* left, float* right, int start, int n, double gain, double vibrato, double bend) {
    const double attack_step = 1.0 / (kAttackSeconds * rate_);
    const double lfo_step = kVibratoHz / rate_;
    for (int i = start; i < start + n; ++i) {
        const double lfo = std::sin(kTwoPi * lfo_phase_);
        lfo_phase_ += lfo_step;
        if (lfo_phase_ >= 1.0) lfo_phase_ -= 1.0;
        const double ratio = std::exp2((bend + vibrato * lfo) / 12.0);
        double sum = 0.0;
        for (Voice& v : voices_) {
            if (!v.on) continue;
            if (v.releasing) {
                v.level -= v.release_step;
                if (v.level <= 0.0) {
                    v.on = false;
                    continue;
                }
            } else if (v.level < 1.0) {
                v.level = std::fmin(1.0, v.level + attack_step);
            }
            sum += v.amplitude * v.level * std::sin(kTwoPi * v.phase);
            v.phase += v.increment * ratio;
            v.phase -= std::floor(v.phase);
        }
        const float out = static_cast<float>(sum * gain);
        if (left != nullptr) left[i] = out;
        if (right != nullptr) right[i] = out;
    }
}

}  // namespace korvel::plugins::synth
