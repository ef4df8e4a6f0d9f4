// Synth's sound: one sine voice per held note, with a short attack, a linear
// release, a shared vibrato and pitch bend. Makes no allocation.
#pragma once

#include <cstdint>

namespace korvel::plugins::synth {

class Voices {
public:
    static constexpr int kMaxVoices = 16;

    void set_rate(double rate);
    // Every voice silent, the vibrato at its start.
    void reset();

    // Starts (or restarts) the voice of that channel and note. velocity 0..1.
    void note_on(int channel, int pitch, double velocity, double tuning_cents);
    // Releases the voice of that channel and note over `release` seconds.
    void note_off(int channel, int pitch, double release);
    // Releases every voice.
    void release_all(double release);

    // Writes n samples of the voices' sum, times `gain`, into both outputs (either may
    // be null) from `start`.
    void render(float* left, float* right, int start, int n, double gain, double vibrato, double bend);

    int sounding() const;

private:
    struct Voice {
        bool on = false;
        bool releasing = false;
        int channel = 0;
        int pitch = 0;
        double amplitude = 0.0;
        double increment = 0.0;  // cycles per sample before bend and vibrato
        double phase = 0.0;
        double level = 0.0;
        double release_step = 0.0;
        std::uint64_t age = 0;
    };

    void release(Voice& voice, double seconds);

    Voice voices_[kMaxVoices];
    double rate_ = 48000.0;
    double lfo_phase_ = 0.0;
    std::uint64_t started_ = 0;
};

}  // namespace korvel::plugins::synth
