// Faulty's class ids, its one parameter and its state.
#pragma once

#include <string>

#include "common/params.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::faulty {

namespace v = korvel::vst3;

// "KRVL" "FAUL" "PROC"/"CTRL" 1
inline constexpr v::Uid kProcessorCid = v::make_uid(0x4B52564C, 0x4641554C, 0x50524F43, 0x00000001);
inline constexpr v::Uid kControllerCid = v::make_uid(0x4B52564C, 0x4641554C, 0x4354524C, 0x00000001);

enum ParamIds : v::ParamID {
    kTrim = 1,      // -12..+12 dB; the default 0 dB makes the pass-through exact
    kInstance = 2,  // read-only, in the mode "read-only-param" only: which controller of the module this is
    kBypass = 3,    // in the bypass modes only: the plug-in's bypass switch, 1 bypassed
};

inline constexpr int kParamCount = 1;
extern const ParamSpec kParams[kParamCount];
extern const ParamSpec kInstanceParam;
extern const ParamSpec kBypassParam;
// The value and text of the Instance parameter for the n-th controller (from 1).
double instance_normalized(int n);
std::string instance_text(int n);

double trim_db(double normalized);
std::string value_text(double normalized);
bool value_of_text(const std::string& text, double& normalized);
double to_plain(double normalized);
double to_normalized(double plain);
// "latency-by-trim": the latency a trim asks for, 64 samples over 0.6 (normalised), else none.
inline unsigned latency_of_trim(double normalized) { return normalized > 0.6 ? 64 : 0; }

bool write_state(v::IBStream* stream, double trim);
bool read_state(v::IBStream* stream, double& trim);
// The mode "short-read": one read of the whole state, trusted to have filled the buffer.
bool read_state_in_one_read(v::IBStream* stream, double& trim);
// The mode "whole-reads": each value in one read, refused unless the read handed over every byte
// asked for, as the format SDK's typed readers do.
bool read_state_in_whole_reads(v::IBStream* stream, double& trim);
// The mode "crash-bad-state": dies when the stream does not begin with the state's tag.
void crash_unless_tagged(v::IBStream* stream);
// The mode "nan-after-bad-state": any 16 bytes are a state, and the trim is the f64 at bytes 8 to
// 15 as it stands, unchecked. False only for a stream of fewer bytes.
bool read_state_unchecked(v::IBStream* stream, double& trim);
// "half-way-state": takes a state that holds its tag and version, reading a missing value as 0.
bool read_state_half_way(v::IBStream* stream, double& trim);

}  // namespace korvel::plugins::faulty
