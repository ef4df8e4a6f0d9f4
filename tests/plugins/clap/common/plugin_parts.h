// The small parts korvel's CLAP plug-ins have in common: the plug-in functions that have nothing
// to do, a latency or tail of none, the walk over a list of input events, params.flush, and
// clap.state through the VST3 twin's state code.
#pragma once

#include "common/stream_bridge.h"
#include "host/clap/clap.h"

namespace korvel::plugins {

inline bool clap_accept(const clap::Plugin*) { return true; }    // init, start_processing
inline void clap_nothing(const clap::Plugin*) {}                 // deactivate, stop_processing, on_main_thread
inline clap::uint32_t clap_no_samples(const clap::Plugin*) { return 0; }  // latency, tail

// Calls `apply` with each event of `in`, in order; nothing for a list that is not there.
template <class Apply>
void each_event(const clap::InputEvents* in, Apply apply) {
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    for (clap::uint32_t i = 0, n = in->size(in); i < n; ++i) apply(in->get(in, i));
}

// params.flush for a plug-in whose data is a `Self`: `apply(Self&, const clap::EventHeader*)`,
// found beside `Self`, takes each event.
template <class Self>
void flush_events(const clap::Plugin* plugin, const clap::InputEvents* in, const clap::OutputEvents*) {
    each_event(in, [&](const clap::EventHeader* event) { apply(*static_cast<Self*>(plugin->plugin_data), event); });
}

// clap.state for a plug-in whose data is a `Self`: `save_state(Self&, vst3::IBStream*)` and
// `load_state(Self&, vst3::IBStream*)`, found beside `Self`, see the CLAP streams as the
// IBStreams of the VST3 twin's state code.
template <class Self>
struct StateExtension {
    static constexpr clap::PluginState table = {
        [](const clap::Plugin* plugin, const clap::OStream* stream) {
            StreamBridge bridge(stream);
            return save_state(*static_cast<Self*>(plugin->plugin_data), &bridge);
        },
        [](const clap::Plugin* plugin, const clap::IStream* stream) {
            StreamBridge bridge(stream);
            return load_state(*static_cast<Self*>(plugin->plugin_data), &bridge);
        },
    };
};

}  // namespace korvel::plugins
