// The factory and `clap_entry` every CLAP test plug-in shares. Each module defines
// `clap_module()`: the plug-ins it lists and what its init does.
#pragma once

#include <cstddef>

#include "host/clap/clap.h"

namespace korvel::plugins {

struct ClapClass {
    const clap::PluginDescriptor* descriptor;
    // Makes the plug-in (not yet initialised) for that descriptor.
    const clap::Plugin* (*create)(const clap::Host* host, const clap::PluginDescriptor* descriptor);
};

struct ClapModuleSpec {
    const ClapClass* classes;
    std::size_t count;
    bool (*init)() = nullptr;  // the module's own share of clap_entry.init; none: true
};

// Defined once in each module.
const ClapModuleSpec& clap_module();

}  // namespace korvel::plugins
