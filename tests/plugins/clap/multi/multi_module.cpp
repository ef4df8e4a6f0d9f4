// Multi.clap: one module of twelve plug-ins, "Multi 01" to "Multi 12" (ids dev.korvel.multi.01 to
// .12), each Gain's plug-in under a descriptor of its own. For the check of every plug-in of a
// module (`--class all`).
#include <array>

#include "clap/gain/gain_clap.h"
#include "common/clap_entry.h"

namespace korvel::plugins {

namespace {

namespace c = korvel::clap;

const char* const kFeatures[] = {c::kFeatureAudioEffect, "stereo", nullptr};

#define MULTI_PLUGIN(n)                                                                                 \
    c::PluginDescriptor {                                                                               \
        c::kVersion, "dev.korvel.multi." n, "Multi " n, "korvel", "https://korvel.dev", "", "", "1.0.0", \
            "Gain under a descriptor of its own", kFeatures                                             \
    }

const c::PluginDescriptor kDescriptors[] = {
    MULTI_PLUGIN("01"), MULTI_PLUGIN("02"), MULTI_PLUGIN("03"), MULTI_PLUGIN("04"),
    MULTI_PLUGIN("05"), MULTI_PLUGIN("06"), MULTI_PLUGIN("07"), MULTI_PLUGIN("08"),
    MULTI_PLUGIN("09"), MULTI_PLUGIN("10"), MULTI_PLUGIN("11"), MULTI_PLUGIN("12"),
};

#undef MULTI_PLUGIN

constexpr std::size_t kCount = sizeof kDescriptors / sizeof kDescriptors[0];

}  // namespace

const ClapModuleSpec& clap_module() {
    static const auto classes = [] {
        std::array<ClapClass, kCount> made{};
        for (std::size_t i = 0; i < kCount; ++i) made[i] = {&kDescriptors[i], clap_gain::create_gain};
        return made;
    }();
    static const ClapModuleSpec module{classes.data(), kCount};
    return module;
}

}  // namespace korvel::plugins
