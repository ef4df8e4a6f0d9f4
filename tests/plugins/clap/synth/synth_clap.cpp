// Synth.clap: Synth's parameters, state, sound and editor as one CLAP instrument, id
// "dev.korvel.synth", written against korvel's own CLAP declarations (src/host/clap/).
//
// One note input port that takes CLAP notes and MIDI, no audio input, one stereo output. The
// parameters are the VST3 Synth's (ids 20 to 24) in their plain ranges; MIDI CC 1, pitch bend
// and CC 123 move Mod, Bend and All Notes Off, as the VST3 Synth's MIDI mapping says. Notes and
// parameter events apply at their sample offsets. The state is the VST3 Synth's 40 bytes,
// written and read by the same code.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/clap_entry.h"
#include "common/clap_gui.h"
#include "common/clap_params.h"
#include "common/plugin_parts.h"
#include "synth/editor_paint.h"
#include "synth/synth_model.h"
#include "synth/voices.h"

namespace korvel::plugins::clap_synth {

namespace {

namespace c = korvel::clap;
namespace s = korvel::plugins::synth;

const char* const kFeatures[] = {c::kFeatureInstrument, "synthesizer", "stereo", nullptr};
const c::PluginDescriptor kDescriptor = {
    c::kVersion, "dev.korvel.synth", "Synth", "korvel", "https://korvel.dev", "", "", "1.0.0",
    "A sine synth with vibrato, bend and release", kFeatures};

struct Synth {
    c::Plugin plugin{};
    const c::Host* host = nullptr;
    std::atomic<double> values[s::kParamCount];  // normalised, in kParams order
    s::Voices voices;
    double rate = 48000.0;
    ClapGui gui{s::kEditorWidth, s::kEditorHeight, [this](Painter& p, int width, int height, unsigned ticks) {
                    double shown[s::kParamCount];
                    for (int i = 0; i < s::kParamCount; ++i) shown[i] = values[i].load();
                    s::paint_editor(p, width, height, ticks, shown);
                }};

    double value(c::Id id) const { return values[s::param_index(id)].load(); }
    s::State state() const { return {value(s::kVolume), value(s::kMod), value(s::kBend), value(s::kRelease)}; }
    void set_state(const s::State& state) {
        values[s::param_index(s::kVolume)] = state.volume;
        values[s::param_index(s::kMod)] = state.mod;
        values[s::param_index(s::kBend)] = state.bend;
        values[s::param_index(s::kRelease)] = state.release;
    }
    double release() const { return s::release_seconds(value(s::kRelease)); }
    // A parameter's new normalised value; a point of All Notes Off releases every voice.
    void set(c::Id id, double normalized) {
        const int i = s::param_index(id);
        double clamped = 0.0;
        if (i < 0 || !clamp_unit(normalized, clamped)) return;
        values[i] = clamped;
        if (id == s::kAllNotesOff) voices.release_all(release());
    }
};

Synth& self(const c::Plugin* plugin) { return *static_cast<Synth*>(plugin->plugin_data); }

void midi(Synth& synth, const std::uint8_t (&data)[3]) {
    const int kind = data[0] & 0xF0;
    const int channel = data[0] & 0x0F;
    if (kind == 0x90 && data[2] > 0) synth.voices.note_on(channel, data[1], data[2] / 127.0, 0.0);
    else if (kind == 0x80 || kind == 0x90) synth.voices.note_off(channel, data[1], synth.release());
    else if (kind == 0xB0 && data[1] == 1) synth.set(s::kMod, data[2] / 127.0);
    else if (kind == 0xB0 && data[1] == 123) synth.set(s::kAllNotesOff, 1.0);
    else if (kind == 0xE0) synth.set(s::kBend, ((data[2] << 7) | data[1]) / 16383.0);
}

void apply(Synth& synth, const c::EventHeader* event) {
    if (event == nullptr || event->space_id != c::kCoreEventSpace) return;
    switch (event->type) {
        case c::kEventNoteOn: {
            const auto* note = reinterpret_cast<const c::EventNote*>(event);
            if (note->velocity > 0.0) synth.voices.note_on(note->channel, note->key, std::fmin(1.0, note->velocity), 0.0);
            else synth.voices.note_off(note->channel, note->key, synth.release());
            break;
        }
        case c::kEventNoteOff:
        case c::kEventNoteChoke: {
            const auto* note = reinterpret_cast<const c::EventNote*>(event);
            synth.voices.note_off(note->channel, note->key, synth.release());
            break;
        }
        case c::kEventParamValue: {
            const auto* change = reinterpret_cast<const c::EventParamValue*>(event);
            if (s::param_index(change->param_id) >= 0) synth.set(change->param_id, s::to_normalized(change->param_id, change->value));
            break;
        }
        case c::kEventMidi: midi(synth, reinterpret_cast<const c::EventMidi*>(event)->data); break;
        default: break;
    }
}

void render(Synth& synth, const c::Process& process, c::uint32_t from, c::uint32_t to) {
    if (process.audio_outputs_count < 1 || from >= to || process.audio_outputs[0].data32 == nullptr) return;
    const c::AudioBuffer& out = process.audio_outputs[0];
    float* left = out.channel_count >= 1 ? out.data32[0] : nullptr;
    float* right = out.channel_count >= 2 ? out.data32[1] : nullptr;
    synth.voices.render(left, right, static_cast<int>(from), static_cast<int>(to - from),
                        db_to_gain(s::volume_db(synth.value(s::kVolume))), s::vibrato_semitones(synth.value(s::kMod)),
                        s::bend_semitones(synth.value(s::kBend)));
}

c::ProcessStatus process(const c::Plugin* plugin, const c::Process* process) {
    if (process == nullptr) return c::kProcessError;
    Synth& synth = self(plugin);
    const c::InputEvents* events = process->in_events;
    const c::uint32_t count = events != nullptr && events->size != nullptr ? events->size(events) : 0;
    const c::uint32_t frames = process->frames_count;
    if (process->audio_outputs_count >= 1 && process->audio_outputs[0].data32 != nullptr) {
        const c::AudioBuffer& out = process->audio_outputs[0];
        for (c::uint32_t ch = 0; ch < out.channel_count; ++ch) std::memset(out.data32[ch], 0, sizeof(float) * frames);
        process->audio_outputs[0].constant_mask = 0;
    }
    c::uint32_t at = 0;
    for (c::uint32_t i = 0; i < count; ++i) {
        const c::EventHeader* event = events->get(events, i);
        if (event == nullptr) continue;
        const c::uint32_t time = std::min(event->time, frames);
        if (time > at) {
            render(synth, *process, at, time);
            at = time;
        }
        apply(synth, event);
    }
    render(synth, *process, at, frames);
    return c::kProcessContinue;
}

// ---- extensions ------------------------------------------------------------------------------

c::uint32_t audio_port_count(const c::Plugin*, bool is_input) { return is_input ? 0 : 1; }
bool audio_port_get(const c::Plugin*, c::uint32_t index, bool is_input, c::AudioPortInfo* info) {
    if (index != 0 || is_input || info == nullptr) return false;
    *info = {};
    std::snprintf(info->name, sizeof info->name, "%s", "Stereo Out");
    info->flags = c::kAudioPortIsMain;
    info->channel_count = 2;
    info->port_type = c::kPortStereo;
    info->in_place_pair = c::kInvalidId;
    return true;
}
const c::PluginAudioPorts kAudioPorts = {audio_port_count, audio_port_get};

c::uint32_t note_port_count(const c::Plugin*, bool is_input) { return is_input ? 1 : 0; }
bool note_port_get(const c::Plugin*, c::uint32_t index, bool is_input, c::NotePortInfo* info) {
    if (index != 0 || !is_input || info == nullptr) return false;
    *info = {};
    info->supported_dialects = c::kNoteDialectClap | c::kNoteDialectMidi;
    info->preferred_dialect = c::kNoteDialectClap;
    std::snprintf(info->name, sizeof info->name, "%s", "MIDI In");
    return true;
}
const c::PluginNotePorts kNotePorts = {note_port_count, note_port_get};

c::uint32_t param_count(const c::Plugin*) { return s::kParamCount; }
bool param_info(const c::Plugin*, c::uint32_t index, c::ParamInfo* info) {
    if (index >= static_cast<c::uint32_t>(s::kParamCount) || info == nullptr) return false;
    const ParamSpec& spec = s::kParams[index];
    *info = {};
    info->id = spec.id;
    info->flags = clap_flags_of(spec);
    std::snprintf(info->name, sizeof info->name, "%s", spec.title);
    info->min_value = s::to_plain(spec.id, 0.0);
    info->max_value = s::to_plain(spec.id, 1.0);
    info->default_value = s::to_plain(spec.id, spec.default_normalized);
    return true;
}
bool param_value(const c::Plugin* plugin, c::Id id, double* value) {
    if (s::param_index(id) < 0 || value == nullptr) return false;
    *value = s::to_plain(id, self(plugin).value(id));
    return true;
}
bool param_text(const c::Plugin*, c::Id id, double value, char* buffer, c::uint32_t capacity) {
    if (s::param_index(id) < 0 || buffer == nullptr || capacity == 0) return false;
    std::snprintf(buffer, capacity, "%s", s::value_text(id, s::to_normalized(id, value)).c_str());
    return true;
}
bool param_from_text(const c::Plugin*, c::Id id, const char* text, double* value) {
    double normalized = 0.0;
    if (s::param_index(id) < 0 || text == nullptr || value == nullptr || !s::value_of_text(id, text, normalized))
        return false;
    *value = s::to_plain(id, normalized);
    return true;
}
const c::PluginParams kParamsExt = {param_count, param_info, param_value, param_text, param_from_text, flush_events<Synth>};

bool save_state(Synth& synth, vst3::IBStream* stream) { return s::write_state(stream, synth.state()); }

bool load_state(Synth& synth, vst3::IBStream* stream) {
    s::State read = synth.state();
    if (!s::read_state(stream, read)) return false;
    synth.set_state(read);
    return true;
}

// A released voice fades over the release time.
c::uint32_t tail(const c::Plugin* plugin) {
    return static_cast<c::uint32_t>(std::ceil(self(plugin).release() * self(plugin).rate));
}
const c::PluginLatency kLatency = {clap_no_samples};
const c::PluginTail kTail = {tail};

// ---- the plug-in -----------------------------------------------------------------------------

void destroy(const c::Plugin* plugin) { delete &self(plugin); }
bool activate(const c::Plugin* plugin, double rate, c::uint32_t min_frames, c::uint32_t max_frames) {
    if (!(rate > 0.0) || !std::isfinite(rate) || min_frames < 1 || max_frames < min_frames) return false;
    self(plugin).rate = rate;
    self(plugin).voices.set_rate(rate);
    self(plugin).voices.reset();
    return true;
}
void reset(const c::Plugin* plugin) { self(plugin).voices.reset(); }

const void* extension(const c::Plugin*, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, c::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, c::kExtNotePorts) == 0) return &kNotePorts;
    if (std::strcmp(id, c::kExtParams) == 0) return &kParamsExt;
    if (std::strcmp(id, c::kExtState) == 0) return &StateExtension<Synth>::table;
    if (std::strcmp(id, c::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, c::kExtTail) == 0) return &kTail;
    return GuiExtensions<Synth>::find(id);
}

const c::Plugin* create(const c::Host* host, const c::PluginDescriptor* descriptor) {
    auto* synth = new Synth;
    synth->host = host;
    synth->set_state(s::default_state());
    synth->values[s::param_index(s::kAllNotesOff)] = s::kParams[s::param_index(s::kAllNotesOff)].default_normalized;
    synth->plugin = {descriptor, synth, clap_accept, destroy, activate, clap_nothing, clap_accept,
                    clap_nothing, reset, process, extension, clap_nothing};
    return &synth->plugin;
}

}  // namespace

}  // namespace korvel::plugins::clap_synth

namespace korvel::plugins {

const ClapModuleSpec& clap_module() {
    static const ClapClass classes[] = {{&clap_synth::kDescriptor, clap_synth::create}};
    static const ClapModuleSpec module{classes, 1};
    return module;
}

}  // namespace korvel::plugins
