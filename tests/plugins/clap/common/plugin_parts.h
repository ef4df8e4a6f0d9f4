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

// A block of `frames` split at the times of the events of `in`, each run played with the values of
// the events up to its first sample: `apply(event)` takes each event in order, `render(from, to)`
// plays samples from..to-1, and the events at or after the block's end are applied last.
template <class Apply, class Render>
void each_run(const clap::InputEvents* in, clap::uint32_t frames, Apply apply, Render render) {
    const bool listed = in != nullptr && in->size != nullptr && in->get != nullptr;
    const clap::uint32_t count = listed ? in->size(in) : 0;
    clap::uint32_t next = 0;
    for (clap::uint32_t at = 0; at < frames;) {
        clap::uint32_t until = frames;
        for (; next < count; ++next) {
            const clap::EventHeader* event = in->get(in, next);
            if (event != nullptr && event->time > at) {
                until = event->time < frames ? event->time : frames;
                break;
            }
            apply(event);
        }
        render(at, until);
        at = until;
    }
    for (; next < count; ++next) apply(in->get(in, next));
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
