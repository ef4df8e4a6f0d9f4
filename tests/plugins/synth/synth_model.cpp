#include "synth/synth_model.h"

#include <cmath>
#include <cstdio>

#include "common/stream.h"

namespace korvel::plugins::synth {

namespace {

constexpr double kVolumeMinDb = -60.0;
constexpr double kVolumeRangeDb = 66.0;
constexpr double kMaxVibrato = 0.5;  // semitones at full mod
constexpr double kBendRange = 2.0;   // semitones either way
constexpr double kReleaseMinMs = 1.0;
constexpr double kReleaseRangeMs = 999.0;

constexpr char kStateTag[5] = "KSY1";
constexpr v::uint32 kStateVersion = 1;

using PI = v::ParameterInfo;

double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

const ParamSpec kParams[kParamCount] = {
    {kVolume, "Volume", "Vol", "dB", 0, (0.0 - kVolumeMinDb) / kVolumeRangeDb, PI::kCanAutomate},
    {kMod, "Mod", "Mod", "%", 0, 0.0, PI::kCanAutomate},
    {kBend, "Bend", "Bend", "st", 0, 0.5, PI::kCanAutomate},
    {kRelease, "Release", "Rel", "ms", 0, (10.0 - kReleaseMinMs) / kReleaseRangeMs, PI::kCanAutomate},
    {kAllNotesOff, "All Notes Off", "AllOff", "", 1, 0.0, PI::kNoFlags},
};

int param_index(v::ParamID id) {
    for (int i = 0; i < kParamCount; ++i) {
        if (kParams[i].id == id) return i;
    }
    return -1;
}

double volume_db(double n) { return kVolumeMinDb + kVolumeRangeDb * clamp01(n); }
double vibrato_semitones(double n) { return kMaxVibrato * clamp01(n); }
double bend_semitones(double n) { return kBendRange * (2.0 * clamp01(n) - 1.0); }
double release_seconds(double n) { return (kReleaseMinMs + kReleaseRangeMs * clamp01(n)) / 1000.0; }

double to_plain(v::ParamID id, double n) {
    switch (id) {
        case kVolume: return volume_db(n);
        case kMod: return 100.0 * clamp01(n);
        case kBend: return bend_semitones(n);
        case kRelease: return release_seconds(n) * 1000.0;
        case kAllNotesOff: return clamp01(n) >= 0.5 ? 1.0 : 0.0;
        default: return clamp01(n);
    }
}

double to_normalized(v::ParamID id, double plain) {
    switch (id) {
        case kVolume: return clamp01((plain - kVolumeMinDb) / kVolumeRangeDb);
        case kMod: return clamp01(plain / 100.0);
        case kBend: return clamp01((plain / kBendRange + 1.0) / 2.0);
        case kRelease: return clamp01((plain - kReleaseMinMs) / kReleaseRangeMs);
        default: return clamp01(plain);
    }
}

std::string value_text(v::ParamID id, double n) {
    switch (id) {
        case kVolume: return format("%.2f dB", volume_db(n));
        case kMod: return format("%.1f %%", 100.0 * clamp01(n));
        case kBend: return format("%+.2f st", bend_semitones(n));
        case kRelease: return format("%.1f ms", release_seconds(n) * 1000.0);
        case kAllNotesOff: return clamp01(n) >= 0.5 ? "on" : "off";
        default: return {};
    }
}

bool value_of_text(v::ParamID id, const std::string& text, double& normalized) {
    static constexpr const char* kSuffix[] = {"dB", "%", "st", "ms"};
    const int i = param_index(id);
    if (i < 0 || i > 3) return false;
    double plain = 0.0;
    if (!read_number(text, kSuffix[i], plain)) return false;
    normalized = to_normalized(id, plain);
    return true;
}

State default_state() {
    return {kParams[0].default_normalized, kParams[1].default_normalized, kParams[2].default_normalized,
            kParams[3].default_normalized};
}

bool write_state(v::IBStream* stream, const State& state) {
    StateWriter out(stream);
    out.tag(kStateTag);
    out.u32(kStateVersion);
    out.f64(state.volume);
    out.f64(state.mod);
    out.f64(state.bend);
    out.f64(state.release);
    return out.ok();
}

bool read_state(v::IBStream* stream, State& state) {
    StateReader in(stream);
    in.expect_tag(kStateTag);
    const v::uint32 version = in.u32();
    State read{};
    read.volume = in.f64();
    read.mod = in.f64();
    read.bend = in.f64();
    read.release = in.f64();
    if (!in.ok() || version != kStateVersion) return false;
    for (double x : {read.volume, read.mod, read.bend, read.release}) {
        if (!std::isfinite(x) || x < 0.0 || x > 1.0) return false;
    }
    state = read;
    return true;
}

}  // namespace korvel::plugins::synth
