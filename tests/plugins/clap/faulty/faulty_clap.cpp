// Faulty.clap: Faulty as a CLAP plug-in, id "dev.korvel.faulty", misbehaving as FAULTY_MODE says
// wherever a mode means something in CLAP (tests/plugins/README.md has the table). Its sound,
// its state and its editor's picture are the VST3 Faulty's, from the same code (faulty_core,
// faulty_model, editor_paint); the mode is read at init (for crash-load) and whenever a plug-in
// is made, and an instance keeps the mode it was made with.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/clap_entry.h"
#include "common/clap_gui.h"
#include "common/clap_params.h"
#include "common/plugin_parts.h"
#include "faulty/crash.h"
#include "faulty/editor_paint.h"
#include "faulty/faulty_core.h"

namespace korvel::plugins::clap_faulty {

namespace {

namespace c = korvel::clap;
namespace f = korvel::plugins::faulty;
using f::Kind;

const char* const kFeatures[] = {c::kFeatureAudioEffect, "stereo", nullptr};
const c::PluginDescriptor kDescriptor = {
    c::kVersion, "dev.korvel.faulty", "Faulty", "korvel", "https://korvel.dev", "", "", "1.0.0",
    "A pass-through with a trim that misbehaves on purpose", kFeatures};

// Plug-ins made by this module so far: the Instance parameter reads it.
std::atomic<int> plugins_made{0};

// A whole state held in memory, for the mode that looks at the tag first and then reads again
// from the start.
class HeldState final : public vst3::IBStream {
public:
    explicit HeldState(vst3::IBStream* in) {
        unsigned char chunk[256];
        vst3::int32 got = 0;
        while (in->read(chunk, sizeof chunk, &got) == vst3::kResultOk && got > 0) bytes_.insert(bytes_.end(), chunk, chunk + got);
    }
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* read) override {
        const auto count = static_cast<vst3::int32>(std::min<std::size_t>(std::max(n, 0), bytes_.size() - at_));
        if (count > 0) std::memcpy(buffer, bytes_.data() + at_, static_cast<std::size_t>(count));
        at_ += static_cast<std::size_t>(count);
        if (read != nullptr) *read = count;
        return vst3::kResultOk;
    }
    vst3::tresult write(void*, vst3::int32, vst3::int32*) override { return vst3::kResultFalse; }
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override {
        if (mode != vst3::kIBSeekSet || pos < 0 || static_cast<std::size_t>(pos) > bytes_.size()) return vst3::kResultFalse;
        at_ = static_cast<std::size_t>(pos);
        if (result != nullptr) *result = pos;
        return vst3::kResultOk;
    }
    vst3::tresult tell(vst3::int64* pos) override {
        if (pos != nullptr) *pos = static_cast<vst3::int64>(at_);
        return vst3::kResultOk;
    }

private:
    std::vector<unsigned char> bytes_;
    std::size_t at_ = 0;
};

struct Faulty {
    explicit Faulty(f::Mode mode) : core(mode), instance(++plugins_made) {
        const Kind kind = mode.kind;
        if (kind == Kind::blank_editor) gui.flat_ticks = ~0u;
        if (kind == Kind::late_editor) gui.flat_ticks = f::kLateTicks;
        gui.refuse_parent = kind == Kind::refuse_parent;
        if (kind == Kind::resize_editor) {
            gui.resize_width = f::kAskedWidth;
            gui.resize_height = f::kAskedHeight;
        }
        if (kind == Kind::leak_editor) gui.on_parent = [] { f::keep_forever(f::kLeakPerEditor); };
        if (kind == Kind::slow_editor) gui.on_parent = [] { f::attach_slowly(); };
    }

    c::Plugin plugin{};
    const c::Host* host = nullptr;
    f::FaultyCore core;
    const int instance;  // which plug-in of the module this is, from 1
    std::atomic<double> trim{0.5};  // as the editor and get_value read it
    ClapGui gui{f::kEditorWidth, f::kEditorHeight, [this](Painter& p, int width, int height, unsigned ticks) {
                    f::paint_editor(p, width, height, ticks, trim.load());
                }};

    Kind kind() const { return core.mode().kind; }
    bool has_audio() const { return kind() != Kind::midi_only; }
    bool has_instance_param() const { return kind() == Kind::read_only_param; }
    bool has_bypass_param() const { return core.has_bypass(); }
    void set_trim(double normalized) {
        core.set_trim(normalized);
        trim = normalized;
    }
};

Faulty& self(const c::Plugin* plugin) { return *static_cast<Faulty*>(plugin->plugin_data); }

void apply(Faulty& faulty, const c::EventHeader* event) {
    if (event == nullptr || event->space_id != c::kCoreEventSpace || event->type != c::kEventParamValue) return;
    const auto* change = reinterpret_cast<const c::EventParamValue*>(event);
    if (change->param_id == f::kTrim) faulty.set_trim(f::to_normalized(change->value));
    if (change->param_id == f::kBypass && faulty.has_bypass_param()) faulty.core.set_bypass(change->value >= 0.5);
}

c::ProcessStatus process(const c::Plugin* plugin, const c::Process* process) {
    const double started = f::FaultyCore::now_seconds();
    Faulty& faulty = self(plugin);
    faulty.core.enter_process();
    if (process == nullptr) return c::kProcessError;
    const int n = static_cast<int>(process->frames_count);
    const c::InputEvents* events = process->in_events;
    const auto apply_event = [&](const c::EventHeader* event) { apply(faulty, event); };
    // "changes-at-block-start": every change is played from the block's first sample.
    const bool at_start = faulty.kind() == Kind::changes_at_block_start || n <= 0;
    if (at_start) each_event(events, apply_event);
    const auto apply_rest = [&] {
        if (!at_start) each_event(events, apply_event);
    };
    if (n <= 0) return c::kProcessContinue;
    if (!faulty.core.begin_block(n)) {
        apply_rest();
        return c::kProcessError;
    }
    if (faulty.kind() == Kind::restart_in_process) {
        // The fault: a main-thread call of the host's, made from the audio thread.
        const auto* latency =
            static_cast<const c::HostLatency*>(faulty.host->get_extension(faulty.host, c::kExtLatency));
        if (latency != nullptr) latency->changed(faulty.host);
    }
    if (process->audio_outputs_count < 1 || process->audio_outputs[0].data32 == nullptr) {
        apply_rest();
        return c::kProcessContinue;
    }
    const c::AudioBuffer& out = process->audio_outputs[0];
    const c::AudioBuffer* in = process->audio_inputs_count >= 1 ? &process->audio_inputs[0] : nullptr;
    const auto play = [&](c::uint32_t from, c::uint32_t to) {
        faulty.core.retrim();
        for (c::uint32_t ch = 0; ch < out.channel_count; ++ch) {
            const float* src = in != nullptr && ch < in->channel_count && in->data32 != nullptr ? in->data32[ch] + from : nullptr;
            faulty.core.render(static_cast<int>(ch), src, out.data32[ch] + from, static_cast<int>(to - from));
        }
    };
    // Each run of samples plays with the values of the events up to its first sample.
    if (at_start) play(0, static_cast<c::uint32_t>(n));
    else each_run(events, static_cast<c::uint32_t>(n), apply_event, play);
    // "silence-flag-on-loud": every channel marked constant, whatever it carries.
    process->audio_outputs[0].constant_mask =
        faulty.kind() == Kind::silence_flag_on_loud ? (c::uint64_t{1} << out.channel_count) - 1 : 0;
    faulty.core.end_block(started, n);
    return c::kProcessContinue;
}

// ---- extensions ------------------------------------------------------------------------------

c::uint32_t audio_port_count(const c::Plugin* plugin, bool is_input) {
    const Faulty& faulty = self(plugin);
    if (!faulty.has_audio()) return 0;
    return is_input && faulty.kind() == Kind::sidechain ? 2 : 1;
}
bool audio_port_get(const c::Plugin* plugin, c::uint32_t index, bool is_input, c::AudioPortInfo* info) {
    const Faulty& faulty = self(plugin);
    if (index >= audio_port_count(plugin, is_input) || info == nullptr) return false;
    *info = {};
    info->id = index;
    info->in_place_pair = c::kInvalidId;
    if (index == 1) {
        std::snprintf(info->name, sizeof info->name, "%s", "Sidechain");
        info->channel_count = 2;
        info->port_type = c::kPortStereo;
        return true;
    }
    const bool mono = faulty.core.main_channels() == 1;
    std::snprintf(info->name, sizeof info->name, "%s",
                  is_input ? (mono ? "Mono In" : "Stereo In") : (mono ? "Mono Out" : "Stereo Out"));
    info->flags = c::kAudioPortIsMain;
    info->channel_count = static_cast<c::uint32_t>(faulty.core.main_channels());
    info->port_type = mono ? c::kPortMono : c::kPortStereo;
    return true;
}
const c::PluginAudioPorts kAudioPorts = {audio_port_count, audio_port_get};

// "midi-only": one MIDI port each way, no audio.
c::uint32_t note_port_count(const c::Plugin* plugin, bool) { return self(plugin).has_audio() ? 0 : 1; }
bool note_port_get(const c::Plugin* plugin, c::uint32_t index, bool is_input, c::NotePortInfo* info) {
    if (index >= note_port_count(plugin, is_input) || info == nullptr) return false;
    *info = {};
    info->supported_dialects = c::kNoteDialectMidi;
    info->preferred_dialect = c::kNoteDialectMidi;
    std::snprintf(info->name, sizeof info->name, "%s", is_input ? "MIDI In" : "MIDI Out");
    return true;
}
const c::PluginNotePorts kNotePorts = {note_port_count, note_port_get};

c::uint32_t param_count(const c::Plugin* plugin) {
    const Faulty& faulty = self(plugin);
    if (faulty.kind() == Kind::no_params) return 0;
    return f::kParamCount + (faulty.has_instance_param() || faulty.has_bypass_param() ? 1 : 0);
}
bool param_info(const c::Plugin* plugin, c::uint32_t index, c::ParamInfo* info) {
    if (index >= param_count(plugin) || info == nullptr) return false;
    const bool bypass = index == 1 && self(plugin).has_bypass_param();
    const ParamSpec& spec = index == 0 ? f::kParams[0] : bypass ? f::kBypassParam : f::kInstanceParam;
    *info = {};
    info->id = spec.id;
    info->flags = clap_flags_of(spec) | (bypass ? c::kParamIsBypass : 0u);
    std::snprintf(info->name, sizeof info->name, "%s", spec.title);
    info->min_value = index == 0 ? f::to_plain(0.0) : 0.0;
    info->max_value = index == 0 ? f::to_plain(1.0) : 1.0;
    info->default_value = index == 0 ? f::to_plain(spec.default_normalized) : 0.0;
    return true;
}
bool known(const c::Plugin* plugin, c::Id id) {
    const Faulty& faulty = self(plugin);
    if (faulty.kind() == Kind::no_params) return false;
    return id == f::kTrim || (id == f::kInstance && faulty.has_instance_param()) ||
           (id == f::kBypass && faulty.has_bypass_param());
}
bool param_value(const c::Plugin* plugin, c::Id id, double* value) {
    if (!known(plugin, id) || value == nullptr) return false;
    const Faulty& faulty = self(plugin);
    *value = id == f::kTrim     ? f::to_plain(faulty.trim.load())
             : id == f::kBypass ? (faulty.core.bypassed() ? 1.0 : 0.0)
                                : f::instance_normalized(faulty.instance);
    return true;
}
bool param_text(const c::Plugin* plugin, c::Id id, double value, char* buffer, c::uint32_t capacity) {
    if (!known(plugin, id) || buffer == nullptr || capacity == 0) return false;
    const std::string text = id == f::kTrim     ? f::value_text(f::to_normalized(value))
                             : id == f::kBypass ? std::string(value >= 0.5 ? "On" : "Off")
                                                : f::instance_text(self(plugin).instance);
    std::snprintf(buffer, capacity, "%s", text.c_str());
    return true;
}
bool param_from_text(const c::Plugin* plugin, c::Id id, const char* text, double* value) {
    double normalized = 0.0;
    if (id != f::kTrim || !known(plugin, id) || text == nullptr || value == nullptr ||
        !f::value_of_text(text, normalized))
        return false;
    *value = f::to_plain(normalized);
    return true;
}
const c::PluginParams kParamsExt = {param_count, param_info, param_value, param_text, param_from_text, flush_events<Faulty>};

bool save_state(Faulty& faulty, vst3::IBStream* stream) { return faulty.core.write_state(stream); }

bool load_state(Faulty& faulty, vst3::IBStream* stream) {
    bool ok = false;
    if (faulty.kind() == Kind::crash_bad_state) {
        HeldState held(stream);
        ok = faulty.core.read_state(&held);
    } else {
        ok = faulty.core.read_state(stream);
    }
    faulty.trim = faulty.core.trim();
    return ok;
}

c::uint32_t latency(const c::Plugin* plugin) { return self(plugin).core.latency_samples(); }
c::uint32_t tail(const c::Plugin* plugin) { return self(plugin).core.tail_samples(); }
const c::PluginLatency kLatency = {latency};
const c::PluginTail kTail = {tail};

// ---- the plug-in -----------------------------------------------------------------------------

void destroy(const c::Plugin* plugin) { delete &self(plugin); }
bool activate(const c::Plugin* plugin, double rate, c::uint32_t min_frames, c::uint32_t max_frames) {
    if (!(rate > 0.0) || min_frames < 1 || max_frames < min_frames || !self(plugin).core.takes_rate(rate)) return false;
    self(plugin).core.set_rate(rate);
    self(plugin).core.activate();
    return true;
}
void reset(const c::Plugin* plugin) { self(plugin).core.activate(); }

const void* extension(const c::Plugin* plugin, const char* id) {
    if (id == nullptr) return nullptr;
    const Faulty& faulty = self(plugin);
    if (std::strcmp(id, c::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, c::kExtNotePorts) == 0) return faulty.has_audio() ? nullptr : &kNotePorts;
    if (std::strcmp(id, c::kExtParams) == 0) return &kParamsExt;
    if (std::strcmp(id, c::kExtState) == 0) return &StateExtension<Faulty>::table;
    if (std::strcmp(id, c::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, c::kExtTail) == 0) return &kTail;
    if (faulty.kind() == Kind::no_editor) return nullptr;
    return GuiExtensions<Faulty>::find(id);
}

const c::Plugin* create(const c::Host* host, const c::PluginDescriptor* descriptor) {
    const f::Mode mode = f::mode_from_environment();
    if (mode.kind == Kind::crash_create) f::crash_now();
    auto* faulty = new Faulty(mode);
    faulty->host = host;
    faulty->plugin = {descriptor, faulty, clap_accept, destroy, activate, clap_nothing, clap_accept,
                    clap_nothing, reset, process, extension, clap_nothing};
    return &faulty->plugin;
}

bool module_init() {
    if (f::mode_from_environment().kind == Kind::crash_load) f::crash_now();
    return true;
}

}  // namespace

}  // namespace korvel::plugins::clap_faulty

namespace korvel::plugins {

const ClapModuleSpec& clap_module() {
    static const ClapClass classes[] = {{&clap_faulty::kDescriptor, clap_faulty::create}};
    static const ClapModuleSpec module{classes, 1, clap_faulty::module_init};
    return module;
}

}  // namespace korvel::plugins
