// Parameter descriptions and the UTF-16 text helpers the controllers share.
#pragma once

#include <string>

#include "host/vst3/vst3.h"

namespace korvel::plugins {

struct ParamSpec {
    vst3::ParamID id;
    const char* title;
    const char* short_title;
    const char* units;
    vst3::int32 step_count;  // 0 continuous, n for n + 1 steps
    double default_normalized;
    vst3::int32 flags;  // ParameterInfo::ParameterFlags
};

// Fills a ParameterInfo from a description (root unit).
void fill_info(const ParamSpec& spec, vst3::ParameterInfo& info);

// The description with that id in a table, or nothing.
const ParamSpec* find_spec(const ParamSpec* table, int count, vst3::ParamID id);

// Writes ASCII text into a String128, cut to fit and zero-terminated.
void put_text(vst3::String128 out, const char* text);
void put_text(vst3::String128 out, const std::string& text);

// Reads a zero-terminated UTF-16 text of at most 128 units; units outside ASCII
// become '?'.
std::string ascii_of(const vst3::TChar* text);

// The number at the start of a text (after white space), followed only by white space
// and optionally by `suffix` (compared without regard to ASCII case). False for
// anything else, for an empty text and for a non-finite number.
bool read_number(const std::string& text, const char* suffix, double& out);

// A value clamped to 0..1; false for a value that is not finite.
bool clamp_unit(double value, double& out);

// 10^(dB/20).
double db_to_gain(double db);

}  // namespace korvel::plugins
