// The small parts korvel's CLAP plug-ins have in common: the plug-in functions that have nothing
// to do, a latency or tail of none, and the walk over a list of input events.
#pragma once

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

}  // namespace korvel::plugins
