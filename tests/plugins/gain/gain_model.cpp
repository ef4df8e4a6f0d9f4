#include "gain/gain_model.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

#include "common/stream.h"

namespace korvel::plugins::gain {

namespace {

constexpr double kGainMinDb = -60.0;
constexpr double kGainRangeDb = 72.0;
constexpr double kTrimMinDb = -12.0;
constexpr double kTrimRangeDb = 24.0;
constexpr const char* kModeNames[3] = {"Clean", "Warm", "Invert"};

constexpr char kStateTag[5] = "KGN1";
constexpr v::uint32 kStateVersion = 1;

using PI = v::ParameterInfo;

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

}  // namespace

const ParamSpec kParams[kParamCount] = {
    {kGain, "Gain", "Gain", "dB", 0, (0.0 - kGainMinDb) / kGainRangeDb, PI::kCanAutomate},
    {kMix, "Mix", "Mix", "%", 0, 1.0, PI::kCanAutomate},
    {kMode, "Mode", "Mode", "", 2, 0.0, PI::kCanAutomate | PI::kIsList},
    {kMeter, "Meter", "Meter", "dB", 0, 0.0, PI::kIsReadOnly},
    {kTrim, "Trim", "Trim", "dB", 0, 0.5, PI::kCanAutomate | PI::kIsHidden},
    {kConnected, "Connected", "Conn", "", 1, 0.0, PI::kIsReadOnly | PI::kIsHidden},
};

double gain_db(double normalized) { return kGainMinDb + kGainRangeDb * clamp01(normalized); }
double trim_db(double normalized) { return kTrimMinDb + kTrimRangeDb * clamp01(normalized); }

Mode mode_of(double normalized) {
    const int step = static_cast<int>(clamp01(normalized) * 3.0);
    return static_cast<Mode>(step > 2 ? 2 : step);
}

double to_plain(v::ParamID id, double normalized) {
    switch (id) {
        case kGain: return gain_db(normalized);
        case kMix: return 100.0 * clamp01(normalized);
        case kMode: return mode_of(normalized);
        case kTrim: return trim_db(normalized);
        default: return clamp01(normalized);
    }
}

double to_normalized(v::ParamID id, double plain) {
    switch (id) {
        case kGain: return clamp01((plain - kGainMinDb) / kGainRangeDb);
        case kMix: return clamp01(plain / 100.0);
        case kMode: return clamp01(std::round(plain) / 2.0);
        case kTrim: return clamp01((plain - kTrimMinDb) / kTrimRangeDb);
        default: return clamp01(plain);
    }
}

std::string value_text(v::ParamID id, double normalized) {
    switch (id) {
        case kGain: return format("%.2f dB", gain_db(normalized));
        case kMix: return format("%.1f %%", 100.0 * clamp01(normalized));
        case kMode: return kModeNames[mode_of(normalized)];
        case kTrim: return format("%.2f dB", trim_db(normalized));
        case kMeter: {
            const double peak = clamp01(normalized);
            return peak <= 0.0 ? std::string("-inf dB") : format("%.1f dB", 20.0 * std::log10(peak));
        }
        case kConnected: return normalized >= 0.5 ? "yes" : "no";
        default: return {};
    }
}

bool value_of_text(v::ParamID id, const std::string& text, double& normalized) {
    double plain = 0.0;
    switch (id) {
        case kGain:
        case kTrim:
            if (!read_number(text, "dB", plain)) return false;
            normalized = to_normalized(id, plain);
            return true;
        case kMix:
            if (!read_number(text, "%", plain)) return false;
            normalized = to_normalized(id, plain);
            return true;
        case kMode:
            for (int i = 0; i < 3; ++i) {
                if (strcasecmp(text.c_str(), kModeNames[i]) == 0) {
                    normalized = i / 2.0;
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

Shaper shaper_of(const ComponentState& state) {
    return {db_to_gain(gain_db(state.gain) + trim_db(state.trim)), state.mix, mode_of(state.mode)};
}

double shape(const Shaper& shaper, double x) {
    double y = shaper.g * x;
    if (shaper.mode == kWarm) y = std::tanh(y);
    if (shaper.mode == kInvert) y = -y;
    return (1.0 - shaper.wet) * x + shaper.wet * y;
}

ComponentState default_state() {
    return {kParams[0].default_normalized, kParams[1].default_normalized, kParams[2].default_normalized,
            kParams[4].default_normalized};
}

bool write_state(v::IBStream* stream, const ComponentState& state) {
    StateWriter out(stream);
    out.tag(kStateTag);
    out.u32(kStateVersion);
    out.f64(state.gain);
    out.f64(state.mix);
    out.f64(state.mode);
    out.f64(state.trim);
    return out.ok();
}

bool read_state(v::IBStream* stream, ComponentState& state) {
    StateReader in(stream);
    in.expect_tag(kStateTag);
    const v::uint32 version = in.u32();
    ComponentState read{};
    read.gain = in.f64();
    read.mix = in.f64();
    read.mode = in.f64();
    read.trim = in.f64();
    if (!in.ok() || version != kStateVersion) return false;
    for (double x : {read.gain, read.mix, read.mode, read.trim}) {
        if (!std::isfinite(x) || x < 0.0 || x > 1.0) return false;
    }
    state = read;
    return true;
}

}  // namespace korvel::plugins::gain
