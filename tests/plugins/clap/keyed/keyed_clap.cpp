// Keyed.clap: Keyed.vst3's twin, id "dev.korvel.keyed". A main stereo input and a stereo
// side-chain input port, one stereo output; the main input passes through only as loud as the
// side-chain (keyed/keyed_model.h). No parameter, and a state of no bytes.
#include <cstdio>
#include <cstring>

#include "common/clap_entry.h"
#include "common/plugin_parts.h"
#include "host/clap/clap.h"
#include "keyed/keyed_model.h"

namespace korvel::plugins {

namespace {

namespace c = korvel::clap;

const char* const kFeatures[] = {c::kFeatureAudioEffect, "stereo", nullptr};
const c::PluginDescriptor kDescriptor = {
    c::kVersion, "dev.korvel.keyed", "Keyed", "korvel", "https://korvel.dev", "", "", "1.0.0",
    "Its main input, only as loud as its side-chain", kFeatures};

c::ProcessStatus process(const c::Plugin*, const c::Process* process) {
    if (process == nullptr) return c::kProcessError;
    const std::size_t n = process->frames_count;
    if (process->audio_outputs_count < 1 || process->audio_outputs[0].data32 == nullptr) return c::kProcessContinue;
    const c::AudioBuffer* main = process->audio_inputs_count >= 1 ? &process->audio_inputs[0] : nullptr;
    const c::AudioBuffer* key = process->audio_inputs_count >= 2 ? &process->audio_inputs[1] : nullptr;
    const float level = key != nullptr && key->data32 != nullptr ? keyed::key_level(key->data32, key->channel_count, n) : 0.0f;
    const c::AudioBuffer& out = process->audio_outputs[0];
    for (c::uint32_t ch = 0; ch < out.channel_count; ++ch) {
        const float* src = main != nullptr && main->data32 != nullptr && ch < main->channel_count ? main->data32[ch] : nullptr;
        keyed::render(src, out.data32[ch], n, level);
    }
    process->audio_outputs[0].constant_mask = 0;
    return c::kProcessContinue;
}

c::uint32_t audio_port_count(const c::Plugin*, bool is_input) { return is_input ? 2 : 1; }

bool audio_port_get(const c::Plugin*, c::uint32_t index, bool is_input, c::AudioPortInfo* info) {
    if (info == nullptr || index >= (is_input ? 2u : 1u)) return false;
    *info = {};
    info->id = index;
    const char* name = index == 1 ? "Side-chain" : is_input ? "Stereo In" : "Stereo Out";
    std::snprintf(info->name, sizeof info->name, "%s", name);
    info->flags = index == 0 ? static_cast<c::uint32_t>(c::kAudioPortIsMain) : 0u;
    info->channel_count = 2;
    info->port_type = c::kPortStereo;
    info->in_place_pair = c::kInvalidId;
    return true;
}

const c::PluginAudioPorts kAudioPorts = {audio_port_count, audio_port_get};

const c::PluginState kState = {
    [](const c::Plugin*, const c::OStream* stream) { return stream != nullptr; },
    [](const c::Plugin*, const c::IStream* stream) { return stream != nullptr; },
};

const c::PluginLatency kLatency = {clap_no_samples};
const c::PluginTail kTail = {clap_no_samples};

bool activate(const c::Plugin*, double rate, c::uint32_t min_frames, c::uint32_t max_frames) {
    return rate > 0.0 && min_frames >= 1 && max_frames >= min_frames;
}

void destroy(const c::Plugin* plugin) { delete plugin; }

const void* extension(const c::Plugin*, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, c::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, c::kExtState) == 0) return &kState;
    if (std::strcmp(id, c::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, c::kExtTail) == 0) return &kTail;
    return nullptr;
}

const c::Plugin* create(const c::Host*, const c::PluginDescriptor* descriptor) {
    return new c::Plugin{descriptor, nullptr, clap_accept, destroy, activate, clap_nothing, clap_accept,
                         clap_nothing, clap_nothing, process, extension, clap_nothing};
}

}  // namespace

const ClapModuleSpec& clap_module() {
    static const ClapClass classes[] = {{&kDescriptor, create}};
    static const ClapModuleSpec module{classes, 1};
    return module;
}

}  // namespace korvel::plugins
