#include "common/params.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace korvel::plugins {

namespace v = korvel::vst3;

void put_text(v::String128 out, const char* text) {
    int i = 0;
    if (text != nullptr) {
        for (; i < 127 && text[i] != '\0'; ++i) out[i] = static_cast<v::TChar>(static_cast<unsigned char>(text[i]));
    }
    out[i] = 0;
}

void put_text(v::String128 out, const std::string& text) { put_text(out, text.c_str()); }

std::string ascii_of(const v::TChar* text) {
    std::string out;
    if (text == nullptr) return out;
    for (int i = 0; i < 128 && text[i] != 0; ++i) {
        out.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    }
    return out;
}

void fill_info(const ParamSpec& spec, v::ParameterInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.id = spec.id;
    put_text(info.title, spec.title);
    put_text(info.shortTitle, spec.short_title);
    put_text(info.units, spec.units);
    info.stepCount = spec.step_count;
    info.defaultNormalizedValue = spec.default_normalized;
    info.unitId = v::kRootUnitId;
    info.flags = spec.flags;
}

const ParamSpec* find_spec(const ParamSpec* table, int count, v::ParamID id) {
    for (int i = 0; i < count; ++i) {
        if (table[i].id == id) return &table[i];
    }
    return nullptr;
}

bool read_number(const std::string& text, const char* suffix, double& out) {
    const char* start = text.c_str();
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) ++start;
    if (*start == '\0') return false;
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start || !std::isfinite(value)) return false;
    const char* rest = end;
    while (*rest != '\0' && std::isspace(static_cast<unsigned char>(*rest))) ++rest;
    if (*rest != '\0') {
        const std::size_t n = suffix == nullptr ? 0 : std::strlen(suffix);
        if (n == 0 || strncasecmp(rest, suffix, n) != 0) return false;
        rest += n;
        while (*rest != '\0' && std::isspace(static_cast<unsigned char>(*rest))) ++rest;
        if (*rest != '\0') return false;
    }
    out = value;
    return true;
}

bool clamp_unit(double value, double& out) {
    if (!std::isfinite(value)) return false;
    out = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    return true;
}

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace korvel::plugins
