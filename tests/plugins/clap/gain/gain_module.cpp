// Gain.clap: a module of one plug-in, Gain.
#include "clap/gain/gain_clap.h"
#include "common/clap_entry.h"

namespace korvel::plugins {

const ClapModuleSpec& clap_module() {
    static const ClapClass classes[] = {{&clap_gain::gain_descriptor(), clap_gain::create_gain}};
    static const ClapModuleSpec module{classes, 1};
    return module;
}

}  // namespace korvel::plugins
