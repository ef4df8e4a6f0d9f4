// Synth's class id, parameters, value conversions and state.
#pragma once

#include <string>

#include "common/params.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::synth {

namespace v = korvel::vst3;

// "KRVL" "SYNT" "PROC" 1
inline constexpr v::Uid kSynthCid = v::make_uid(0x4B52564C, 0x53594E54, 0x50524F43, 0x00000001);

enum ParamIds : v::ParamID {
    kVolume = 20,       // -60..+6 dB
    kMod = 21,          // vibrato depth 0..100 %, MIDI CC 1 (mod wheel)
    kBend = 22,         // -2..+2 semitones, MIDI pitch bend
    kRelease = 23,      // 1..1000 ms
    kAllNotesOff = 24,  // any change releases every voice; MIDI CC 123; not automatable
};

inline constexpr int kParamCount = 5;
extern const ParamSpec kParams[kParamCount];
int param_index(v::ParamID id);  // -1 when unknown

double volume_db(double normalized);
double vibrato_semitones(double normalized);  // depth of the vibrato at that mod value
double bend_semitones(double normalized);
double release_seconds(double normalized);

std::string value_text(v::ParamID id, double normalized);
bool value_of_text(v::ParamID id, const std::string& text, double& normalized);
double to_plain(v::ParamID id, double normalized);
double to_normalized(v::ParamID id, double plain);

// The stored parameters: volume, mod, bend, release (normalised).
struct State {
    double volume;
    double mod;
    double bend;
    double release;
};
State default_state();
bool write_state(v::IBStream* stream, const State& state);
bool read_state(v::IBStream* stream, State& state);

}  // namespace korvel::plugins::synth
