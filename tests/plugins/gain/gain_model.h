// Gain's class ids, parameters, value conversions and component state: what its
// processor and its controller agree on.
#pragma once

#include <string>

#include "common/params.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::gain {

namespace v = korvel::vst3;

// "KRVL" "GAIN" "PROC"/"CTRL" 1
inline constexpr v::Uid kProcessorCid = v::make_uid(0x4B52564C, 0x4741494E, 0x50524F43, 0x00000001);
inline constexpr v::Uid kControllerCid = v::make_uid(0x4B52564C, 0x4741494E, 0x4354524C, 0x00000001);

enum ParamIds : v::ParamID {
    kGain = 10,       // -60..+12 dB, continuous
    kMix = 11,        // 0..100 % wet
    kMode = 12,       // Clean, Warm, Invert (stepCount 2)
    kMeter = 13,      // output peak, read-only, written by the processor
    kTrim = 14,       // hidden: -12..+12 dB on top of the gain
    kConnected = 15,  // hidden, read-only: 1 once the processor's "ready" message came
};

inline constexpr int kParamCount = 6;
extern const ParamSpec kParams[kParamCount];

// The messages the processor and the controller exchange on connection.
inline constexpr const char* kReadyMessage = "korvel.gain.ready";  // processor -> controller
inline constexpr const char* kHelloMessage = "korvel.gain.hello";  // controller -> processor

enum Mode : int { kClean = 0, kWarm = 1, kInvert = 2 };

// Plain values of normalised ones.
double gain_db(double normalized);
double trim_db(double normalized);
Mode mode_of(double normalized);

// Text of a normalised value and the way back (false when the text is not one).
std::string value_text(v::ParamID id, double normalized);
bool value_of_text(v::ParamID id, const std::string& text, double& normalized);
double to_plain(v::ParamID id, double normalized);
double to_normalized(v::ParamID id, double plain);

// The processor's state: the normalised values of the four stored parameters.
struct ComponentState {
    double gain;
    double mix;
    double mode;
    double trim;
};
ComponentState default_state();

// One sample's way through Gain: (1 - mix) x + mix f(g x), with g the gain plus the trim in
// dB and f the mode. Made once per block from the state.
struct Shaper {
    double g;
    double wet;
    Mode mode;
};
Shaper shaper_of(const ComponentState& state);
double shape(const Shaper& shaper, double x);

bool write_state(v::IBStream* stream, const ComponentState& state);
// False, leaving `state` as it was, when the stream does not hold a Gain state.
bool read_state(v::IBStream* stream, ComponentState& state);

}  // namespace korvel::plugins::gain
