// Bundled.clap: Gain's plug-in in a folder of its own name, as a framework that ships resources beside
// its binary lays one out (DPF with USE_CLAP_BUNDLE): Bundled.clap/Bundled.clap, the shared object,
// and Bundled.clap/resources/. Its id is its own, dev.korvel.bundled.
#include "clap/gain/gain_clap.h"
#include "common/clap_entry.h"

namespace korvel::plugins {

namespace {

namespace c = korvel::clap;

const char* const kFeatures[] = {c::kFeatureAudioEffect, "stereo", nullptr};
const c::PluginDescriptor kDescriptor{c::kVersion, "dev.korvel.bundled", "Bundled", "korvel", "https://korvel.dev",
                                      "", "", "1.0.0", "Gain in a folder of its own name", kFeatures};

}  // namespace

const ClapModuleSpec& clap_module() {
    static const ClapClass classes[] = {{&kDescriptor, clap_gain::create_gain}};
    static const ClapModuleSpec module{classes, 1};
    return module;
}

}  // namespace korvel::plugins
