#include "faulty/faulty_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/stream.h"
#include "faulty/crash.h"

namespace korvel::plugins::faulty {

namespace {

constexpr double kMinDb = -12.0;
constexpr double kRangeDb = 24.0;
constexpr char kStateTag[5] = "KFL1";
constexpr v::uint32 kStateVersion = 1;

double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

}  // namespace

const ParamSpec kParams[kParamCount] = {
    {kTrim, "Trim", "Trim", "dB", 0, 0.5, v::ParameterInfo::kCanAutomate},
};

const ParamSpec kInstanceParam = {kInstance, "Instance", "Inst", "", 0, 0.0, v::ParameterInfo::kIsReadOnly};

// Not one a host automates, so that the state, which holds the trim alone, holds every parameter a host moves.
const ParamSpec kBypassParam = {kBypass, "Bypass", "Byp", "", 1, 0.0, v::ParameterInfo::kIsBypass};

double instance_normalized(int n) { return n >= 100 ? 1.0 : n / 100.0; }
std::string instance_text(int n) { return "instance " + std::to_string(n); }

double trim_db(double n) { return kMinDb + kRangeDb * clamp01(n); }
double to_plain(double n) { return trim_db(n); }
double to_normalized(double plain) { return clamp01((plain - kMinDb) / kRangeDb); }

std::string value_text(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", trim_db(n));
    return text;
}

bool value_of_text(const std::string& text, double& normalized) {
    double plain = 0.0;
    if (!read_number(text, "dB", plain)) return false;
    normalized = to_normalized(plain);
    return true;
}

bool write_state(v::IBStream* stream, double trim) {
    StateWriter out(stream);
    out.tag(kStateTag);
    out.u32(kStateVersion);
    out.f64(trim);
    return out.ok();
}

bool read_state(v::IBStream* stream, double& trim) {
    StateReader in(stream);
    in.expect_tag(kStateTag);
    const v::uint32 version = in.u32();
    const double read = in.f64();
    if (!in.ok() || version != kStateVersion || !std::isfinite(read) || read < 0.0 || read > 1.0) return false;
    trim = read;
    return true;
}

bool read_state_in_one_read(v::IBStream* stream, double& trim) {
    // The fault: numBytesRead is never looked at, so a stream that hands over fewer bytes leaves
    // the rest of the buffer as it was (zero), and the value read is whatever that makes.
    unsigned char buffer[16] = {};
    stream->read(buffer, sizeof buffer, nullptr);
    v::uint64 bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<v::uint64>(buffer[8 + i]) << (8 * i);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    trim = std::isfinite(value) ? clamp01(value) : 0.0;
    return true;
}

bool read_state_in_whole_reads(v::IBStream* stream, double& trim) {
    unsigned char tag[4] = {}, version[4] = {}, value[8] = {};
    for (auto [buffer, size] : {std::pair<unsigned char*, v::int32>{tag, 4}, {version, 4}, {value, 8}}) {
        v::int32 got = 0;
        if (stream->read(buffer, size, &got) != v::kResultOk || got != size) return false;
    }
    v::uint32 number = 0;
    for (int i = 0; i < 4; ++i) number |= static_cast<v::uint32>(version[i]) << (8 * i);
    if (std::memcmp(tag, kStateTag, 4) != 0 || number != kStateVersion) return false;
    double read = 0.0;
    std::memcpy(&read, value, sizeof read);
    if (!std::isfinite(read) || read < 0.0 || read > 1.0) return false;
    trim = read;
    return true;
}

void crash_unless_tagged(v::IBStream* stream) {
    // The fault: the tag is taken as the proof of a good state, and a missing one is not handled.
    StateReader in(stream);
    in.expect_tag(kStateTag);
    if (!in.ok()) crash_now();
}

bool read_state_half_way(v::IBStream* stream, double& trim) {
    // The fault: once the tag and the version are there, the state is taken, and a value the
    // stream no longer holds is read as 0.
    StateReader in(stream);
    in.expect_tag(kStateTag);
    const v::uint32 version = in.u32();
    if (!in.ok() || version != kStateVersion) return false;
    const double read = in.f64();
    trim = in.ok() && std::isfinite(read) ? clamp01(read) : 0.0;
    return true;
}

bool read_state_unchecked(v::IBStream* stream, double& trim) {
    // The fault: neither the tag, nor the version, nor the value is looked at.
    StateReader in(stream);
    (void)in.u32();
    (void)in.u32();
    const double read = in.f64();
    if (!in.ok()) return false;
    trim = read;
    return true;
}

}  // namespace korvel::plugins::faulty
