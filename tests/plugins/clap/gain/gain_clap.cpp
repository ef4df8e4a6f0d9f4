// Gain.clap's plug-in: Gain's parameters, state and sound as one CLAP plug-in, id
// "dev.korvel.gain", written against korvel's own CLAP declarations (src/host/clap/).
//
// The parameters are the VST3 Gain's (ids 10 to 14) in their plain ranges; the connection
// flag (15) is left out, since processor and controller are one object here. The state is
// the VST3 processor's, byte for byte, written by the same code, and the editor draws what the
// VST3 editor draws. Parameter events apply at
// their sample offsets; the meter goes out as a parameter event after each block.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "clap/gain/gain_clap.h"
#include "common/clap_gui.h"
#include "common/clap_params.h"
#include "common/plugin_parts.h"
#include "gain/editor_paint.h"
#include "gain/gain_model.h"
#include "host/clap/clap.h"

namespace korvel::plugins::clap_gain {

namespace {

namespace c = korvel::clap;
namespace g = korvel::plugins::gain;

constexpr const char* kPluginId = "dev.korvel.gain";
const char* const kFeatures[] = {c::kFeatureAudioEffect, "stereo", nullptr};
const c::PluginDescriptor kDescriptor = {
    c::kVersion, kPluginId, "Gain", "korvel", "https://korvel.dev", "", "", "1.0.0",
    "A stereo gain with mix, mode and trim", kFeatures};

// ---- parameters ------------------------------------------------------------------------------

constexpr c::uint32_t kParamCount = 5;

const ParamSpec* spec_at(c::uint32_t index) {
    c::uint32_t seen = 0;
    for (const ParamSpec& spec : g::kParams) {
        if (spec.id == g::kConnected) continue;
        if (seen++ == index) return &spec;
    }
    return nullptr;
}

const ParamSpec* spec_of(c::Id id) {
    return id == g::kConnected ? nullptr : find_spec(g::kParams, g::kParamCount, id);
}

// ---- the instance ----------------------------------------------------------------------------

struct Gain {
    c::Plugin plugin{};
    const c::Host* host = nullptr;
    // Normalised values, as the VST3 processor keeps them; written by events on the audio
    // thread and by a state load on the main thread, read on both.
    std::atomic<double> gain{0.0}, mix{0.0}, mode{0.0}, trim{0.0};
    std::atomic<double> meter{0.0};
    // The VST3 Gain's editor at its first size, drawn by the same code.
    ClapGui gui{400, 240, [this](Painter& p, int width, int height, unsigned ticks) {
                    g::paint_editor(p, width, height, ticks, {gain.load(), mix.load(), trim.load()});
                }};

    g::ComponentState state() const { return {gain.load(), mix.load(), mode.load(), trim.load()}; }
    void set_state(const g::ComponentState& s) {
        gain = s.gain;
        mix = s.mix;
        mode = s.mode;
        trim = s.trim;
    }
    std::atomic<double>* stored(c::Id id) {
        switch (id) {
            case g::kGain: return &gain;
            case g::kMix: return &mix;
            case g::kMode: return &mode;
            case g::kTrim: return &trim;
            default: return nullptr;  // the meter is an output
        }
    }
};

Gain& self(const c::Plugin* plugin) { return *static_cast<Gain*>(plugin->plugin_data); }

// A parameter value event from the host: the plain value, stored normalised.
void apply(Gain& gain, const c::EventHeader* event) {
    if (event == nullptr || event->space_id != c::kCoreEventSpace || event->type != c::kEventParamValue) return;
    const auto* change = reinterpret_cast<const c::EventParamValue*>(event);
    std::atomic<double>* target = gain.stored(change->param_id);
    double normalized = 0.0;
    if (target == nullptr || !clamp_unit(g::to_normalized(change->param_id, change->value), normalized)) return;
    *target = normalized;
}

void render(Gain& gain, const c::Process& process, c::uint32_t from, c::uint32_t to, double& peak) {
    if (process.audio_outputs_count < 1 || from >= to) return;
    const c::AudioBuffer& out = process.audio_outputs[0];
    const c::AudioBuffer* in = process.audio_inputs_count >= 1 ? &process.audio_inputs[0] : nullptr;
    if (out.data32 == nullptr) return;
    const g::Shaper shaper = g::shaper_of(gain.state());
    for (c::uint32_t ch = 0; ch < out.channel_count; ++ch) {
        float* dst = out.data32[ch];
        if (dst == nullptr) continue;
        const float* src = nullptr;
        if (in != nullptr && ch < in->channel_count && in->data32 != nullptr) src = in->data32[ch];
        for (c::uint32_t i = from; i < to; ++i) {
            const double y = g::shape(shaper, src != nullptr ? src[i] : 0.0);
            dst[i] = static_cast<float>(y);
            peak = std::max(peak, std::fabs(y));
        }
    }
}

void send_meter(Gain& gain, const c::OutputEvents* out, double peak) {
    gain.meter = std::min(peak, 1.0);
    if (out == nullptr || out->try_push == nullptr) return;
    c::EventParamValue event{};
    event.header = {sizeof event, 0, c::kCoreEventSpace, c::kEventParamValue, 0};
    event.param_id = g::kMeter;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = gain.meter;
    out->try_push(out, &event.header);
}

c::ProcessStatus process(const c::Plugin* plugin, const c::Process* process) {
    if (process == nullptr) return c::kProcessError;
    Gain& gain = self(plugin);
    double peak = 0.0;
    // Each run of samples plays with the values of the events up to its first sample.
    each_run(
        process->in_events, process->frames_count, [&](const c::EventHeader* event) { apply(gain, event); },
        [&](c::uint32_t from, c::uint32_t to) { render(gain, *process, from, to, peak); });
    if (process->audio_outputs_count >= 1) process->audio_outputs[0].constant_mask = 0;
    send_meter(gain, process->out_events, peak);
    return c::kProcessContinue;
}

// ---- extensions ------------------------------------------------------------------------------

c::uint32_t audio_port_count(const c::Plugin*, bool) { return 1; }

bool audio_port_get(const c::Plugin*, c::uint32_t index, bool is_input, c::AudioPortInfo* info) {
    if (index != 0 || info == nullptr) return false;
    *info = {};
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", is_input ? "Stereo In" : "Stereo Out");
    info->flags = c::kAudioPortIsMain;
    info->channel_count = 2;
    info->port_type = c::kPortStereo;
    info->in_place_pair = 0;
    return true;
}

const c::PluginAudioPorts kAudioPorts = {audio_port_count, audio_port_get};

c::uint32_t param_count(const c::Plugin*) { return kParamCount; }

bool param_info(const c::Plugin*, c::uint32_t index, c::ParamInfo* info) {
    const ParamSpec* spec = spec_at(index);
    if (spec == nullptr || info == nullptr) return false;
    *info = {};
    info->id = spec->id;
    info->flags = clap_flags_of(*spec);
    std::snprintf(info->name, sizeof info->name, "%s", spec->title);
    info->min_value = g::to_plain(spec->id, 0.0);
    info->max_value = g::to_plain(spec->id, 1.0);
    info->default_value = g::to_plain(spec->id, spec->default_normalized);
    return true;
}

bool param_value(const c::Plugin* plugin, c::Id id, double* value) {
    Gain& gain = self(plugin);
    if (spec_of(id) == nullptr || value == nullptr) return false;
    const std::atomic<double>* stored = gain.stored(id);
    *value = g::to_plain(id, stored != nullptr ? stored->load() : gain.meter.load());
    return true;
}

bool param_text(const c::Plugin*, c::Id id, double value, char* buffer, c::uint32_t capacity) {
    if (spec_of(id) == nullptr || buffer == nullptr || capacity == 0) return false;
    std::snprintf(buffer, capacity, "%s", g::value_text(id, g::to_normalized(id, value)).c_str());
    return true;
}

bool param_from_text(const c::Plugin*, c::Id id, const char* text, double* value) {
    double normalized = 0.0;
    if (spec_of(id) == nullptr || text == nullptr || value == nullptr) return false;
    if (!g::value_of_text(id, text, normalized)) return false;
    *value = g::to_plain(id, normalized);
    return true;
}


const c::PluginParams kParamsExt = {param_count, param_info, param_value, param_text, param_from_text, flush_events<Gain>};

bool save_state(Gain& gain, vst3::IBStream* stream) { return g::write_state(stream, gain.state()); }

bool load_state(Gain& gain, vst3::IBStream* stream) {
    g::ComponentState read = gain.state();
    if (!g::read_state(stream, read)) return false;
    gain.set_state(read);
    return true;
}

const c::PluginLatency kLatency = {clap_no_samples};
const c::PluginTail kTail = {clap_no_samples};

// ---- the plug-in -----------------------------------------------------------------------------

void destroy(const c::Plugin* plugin) { delete &self(plugin); }
bool activate(const c::Plugin* plugin, double rate, c::uint32_t min_frames, c::uint32_t max_frames) {
    if (!(rate > 0.0) || min_frames < 1 || max_frames < min_frames) return false;
    self(plugin).meter = 0.0;
    return true;
}
void reset(const c::Plugin* plugin) { self(plugin).meter = 0.0; }

const void* extension(const c::Plugin*, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, c::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, c::kExtParams) == 0) return &kParamsExt;
    if (std::strcmp(id, c::kExtState) == 0) return &StateExtension<Gain>::table;
    if (std::strcmp(id, c::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, c::kExtTail) == 0) return &kTail;
    return GuiExtensions<Gain>::find(id);
}

}  // namespace

const c::Plugin* create_gain(const c::Host* host, const c::PluginDescriptor* descriptor) {
    auto* gain = new Gain;
    gain->host = host;
    gain->set_state(g::default_state());
    gain->plugin = {descriptor, gain, clap_accept, destroy, activate, clap_nothing, clap_accept,
                    clap_nothing, reset, process, extension, clap_nothing};
    return &gain->plugin;
}

const c::PluginDescriptor& gain_descriptor() { return kDescriptor; }

}  // namespace korvel::plugins::clap_gain
