// A small CLAP plug-in for what a host owes a plug-in's main thread, built once per variant macro.
// It is a stereo level ("Level", 0..1, default 0.5) that takes its parameter's changes in process
// and params.flush, as every plug-in does:
//   DEFERRED             like a common framework's wrapper, it updates what it will save only in
//                        on_main_thread, which it asks for after a change
//   FLOOD                as DEFERRED, and asks for on_main_thread again from inside every one
//   LATENCY_DEACTIVATED  declares CLAP 1.1.0, and says its latency changed (64 samples at a Level
//                        over 0.6, none under) from params.flush while deactivated, which 1.1 allows
//   LATENCY_ACTIVE       its latency follows the Level in on_main_thread and in state.load, also
//                        while active, with no request_restart
//   LATENCY_RESTART      delays its sound by the latency it reports (64 samples at a Level over 0.6),
//                        which follows the Level only when it is activated: a change while active asks
//                        request_restart from on_main_thread, as a latency that changes must
//   WRONG_THREAD         rescans its parameters from a thread of its own when activated, and says
//                        its latency changed while it is deactivated, from the end of its deactivate
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/clap/clap.h"

#define KORVEL_EXPORT __attribute__((visibility("default")))

namespace c = korvel::clap;

namespace {

#if defined(LATENCY_DEACTIVATED)
constexpr c::Version kDeclared{1, 1, 0};
#else
constexpr c::Version kDeclared = c::kVersion;
#endif

constexpr c::Id kLevel = 0;
const char* const kFeatures[] = {c::kFeatureAudioEffect, nullptr};
const c::PluginDescriptor kDescriptor = {kDeclared, "dev.korvel.hosting", "Hosting", "korvel", nullptr, nullptr, nullptr,
                                         "1.0.0", "what a host owes the main thread", kFeatures};

struct Hosting {
    const c::Host* host = nullptr;
    std::atomic<double> live{0.5};  // the level process uses, set by events
    double saved = 0.5;             // what state.save writes
    c::uint32_t latency = 0;
    std::atomic<bool> changed{false};  // a change on_main_thread has not taken yet
#if defined(LATENCY_RESTART)
    static constexpr c::uint32_t kLongest = 64;
    float line[2][kLongest] = {};  // the delay of `latency` samples, per channel
    c::uint32_t at = 0;
#endif
};

Hosting& self(const c::Plugin* plugin) { return *static_cast<Hosting*>(plugin->plugin_data); }

template <class Ext>
const Ext* host_ext(const Hosting& h, const char* id) {
    return static_cast<const Ext*>(h.host->get_extension(h.host, id));
}

[[maybe_unused]] c::uint32_t latency_of(double level) { return level > 0.6 ? 64 : 0; }

void take(Hosting& h, const c::InputEvents* in) {
    if (in == nullptr) return;
    bool any = false;
    for (c::uint32_t i = 0, n = in->size(in); i < n; ++i) {
        const c::EventHeader* e = in->get(in, i);
        if (e == nullptr || e->space_id != c::kCoreEventSpace || e->type != c::kEventParamValue) continue;
        const auto* change = reinterpret_cast<const c::EventParamValue*>(e);
        if (change->param_id != kLevel) continue;
        h.live = change->value;
        any = true;
    }
    if (!any) return;
    h.changed = true;
    h.host->request_callback(h.host);
}

void on_main_thread(const c::Plugin* plugin) {
    Hosting& h = self(plugin);
#if defined(FLOOD)
    h.host->request_callback(h.host);
#endif
    if (!h.changed.exchange(false)) return;
    h.saved = h.live;
#if defined(LATENCY_ACTIVE)
    h.latency = latency_of(h.saved);
#endif
#if defined(LATENCY_RESTART)
    if (latency_of(h.saved) != h.latency) h.host->request_restart(h.host);
#endif
}

void flush(const c::Plugin* plugin, const c::InputEvents* in, const c::OutputEvents*) {
    Hosting& h = self(plugin);
    take(h, in);
#if defined(LATENCY_DEACTIVATED)
    // Deactivated (a flush on the main thread), the latency may change and be told at once.
    if (const c::uint32_t now = latency_of(h.live); now != h.latency) {
        h.latency = now;
        if (const auto* latency = host_ext<c::HostLatency>(h, c::kExtLatency)) latency->changed(h.host);
    }
#endif
}

c::ProcessStatus process(const c::Plugin* plugin, const c::Process* p) {
    Hosting& h = self(plugin);
    take(h, p->in_events);
    const float level = static_cast<float>(h.live.load());
    for (c::uint32_t ch = 0; ch < 2 && p->audio_outputs_count > 0; ++ch) {
        float* out = p->audio_outputs[0].data32[ch];
        const float* in = p->audio_inputs_count > 0 ? p->audio_inputs[0].data32[ch] : nullptr;
        for (c::uint32_t i = 0; i < p->frames_count; ++i) out[i] = in != nullptr ? in[i] * level : 0.0f;
    }
#if defined(LATENCY_RESTART)
    if (h.latency > 0 && p->audio_outputs_count > 0) {
        for (c::uint32_t i = 0; i < p->frames_count; ++i) {
            const c::uint32_t slot = (h.at + i) % h.latency;
            for (c::uint32_t ch = 0; ch < 2; ++ch) {
                float* out = p->audio_outputs[0].data32[ch];
                const float later = h.line[ch][slot];
                h.line[ch][slot] = out[i];
                out[i] = later;
            }
        }
        h.at = (h.at + p->frames_count) % h.latency;
    }
#endif
    return c::kProcessContinue;
}

// ---- extensions

c::uint32_t param_count(const c::Plugin*) { return 1; }
bool param_info(const c::Plugin*, c::uint32_t index, c::ParamInfo* info) {
    if (index != 0) return false;
    *info = {};
    info->id = kLevel;
    info->flags = c::kParamIsAutomatable;
    std::snprintf(info->name, sizeof info->name, "Level");
    info->min_value = 0;
    info->max_value = 1;
    info->default_value = 0.5;
    return true;
}
bool param_value(const c::Plugin* plugin, c::Id id, double* value) {
    if (id != kLevel) return false;
    *value = self(plugin).live;
    return true;
}
bool to_text(const c::Plugin*, c::Id id, double value, char* out, c::uint32_t size) {
    return id == kLevel && std::snprintf(out, size, "%.6f", value) > 0;
}
bool from_text(const c::Plugin*, c::Id id, const char* text, double* value) {
    if (id != kLevel) return false;
    *value = std::atof(text);
    return true;
}
const c::PluginParams kParams{param_count, param_info, param_value, to_text, from_text, flush};

bool save(const c::Plugin* plugin, const c::OStream* stream) {
    const double value = self(plugin).saved;
    const auto* bytes = reinterpret_cast<const char*>(&value);
    for (std::size_t done = 0; done < sizeof value;) {
        const c::int64_t n = stream->write(stream, bytes + done, sizeof value - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
bool load(const c::Plugin* plugin, const c::IStream* stream) {
    double value = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    for (std::size_t done = 0; done < sizeof value;) {
        const c::int64_t n = stream->read(stream, bytes + done, sizeof value - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    if (!(value >= 0 && value <= 1)) return false;
    Hosting& h = self(plugin);
    h.live = value;
    h.saved = value;
#if defined(LATENCY_ACTIVE)
    h.latency = latency_of(value);
#endif
    return true;
}
const c::PluginState kState{save, load};

c::uint32_t latency(const c::Plugin* plugin) { return self(plugin).latency; }
const c::PluginLatency kLatency{latency};

c::uint32_t port_count(const c::Plugin*, bool) { return 1; }
bool port_info(const c::Plugin*, c::uint32_t index, bool is_input, c::AudioPortInfo* info) {
    if (index != 0) return false;
    *info = {};
    info->id = is_input ? 0 : 1;
    std::snprintf(info->name, sizeof info->name, "%s", is_input ? "In" : "Out");
    info->flags = c::kAudioPortIsMain;
    info->channel_count = 2;
    info->port_type = c::kPortStereo;
    info->in_place_pair = c::kInvalidId;
    return true;
}
const c::PluginAudioPorts kPorts{port_count, port_info};

const void* extension(const c::Plugin*, const char* id) {
    if (std::strcmp(id, c::kExtParams) == 0) return &kParams;
    if (std::strcmp(id, c::kExtState) == 0) return &kState;
    if (std::strcmp(id, c::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, c::kExtAudioPorts) == 0) return &kPorts;
    return nullptr;
}

// ---- lifecycle

#if defined(WRONG_THREAD)
// A main-thread call of the host's, made from a thread of the plug-in's own.
__attribute__((noinline)) void rescan_from_worker(const Hosting* h) {
    const auto* params = host_ext<c::HostParams>(*h, c::kExtParams);
    if (params != nullptr) params->rescan(h->host, c::kParamRescanValues);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the call is not the function's last act
}
#endif

bool activate(const c::Plugin* plugin, double, c::uint32_t, c::uint32_t) {
#if defined(LATENCY_RESTART)
    Hosting& h = self(plugin);
    h.latency = latency_of(h.live);
    h.at = 0;
    for (auto& channel : h.line)
        for (float& x : channel) x = 0.0f;
#endif
#if defined(WRONG_THREAD)
    std::thread(rescan_from_worker, &self(plugin)).join();
#else
    (void)plugin;
#endif
    return true;
}

void deactivate(const c::Plugin* plugin) {
#if defined(WRONG_THREAD)
    // Its last act, so the compiler may end it in a jump to the host's function: no frame of the
    // plug-in's is then on the stack when the host looks.
    const Hosting& h = self(plugin);
    if (const auto* latency = host_ext<c::HostLatency>(h, c::kExtLatency)) latency->changed(h.host);
#else
    (void)plugin;
#endif
}

bool yes(const c::Plugin*) { return true; }
void nothing(const c::Plugin*) {}
void destroy(const c::Plugin* plugin) {
    delete &self(plugin);
    delete plugin;
}

const c::Plugin* create(const c::PluginFactory*, const c::Host* host, const char* id) {
    if (id == nullptr || std::strcmp(id, kDescriptor.id) != 0) return nullptr;
    auto* h = new Hosting;
    h->host = host;
    return new c::Plugin{&kDescriptor, h, yes, destroy, activate, deactivate, yes, nothing, nothing, process,
                         extension, on_main_thread};
}

c::uint32_t plugin_count(const c::PluginFactory*) { return 1; }
const c::PluginDescriptor* descriptor(const c::PluginFactory*, c::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
const c::PluginFactory kFactory{plugin_count, descriptor, create};

bool entry_init(const char*) { return true; }
void entry_deinit() {}
const void* entry_factory(const char* id) {
    return id != nullptr && std::strcmp(id, c::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

extern "C" {
KORVEL_EXPORT extern const c::PluginEntry clap_entry;
const c::PluginEntry clap_entry = {kDeclared, entry_init, entry_deinit, entry_factory};
}
