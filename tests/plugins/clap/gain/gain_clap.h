// Gain's CLAP plug-in, for the modules that list it: Gain.clap, and Multi.clap under other
// descriptors.
#pragma once

#include "host/clap/clap.h"

namespace korvel::plugins::clap_gain {

// A new Gain plug-in that presents `descriptor`.
const clap::Plugin* create_gain(const clap::Host* host, const clap::PluginDescriptor* descriptor);
// Gain's own: id "dev.korvel.gain", name "Gain".
const clap::PluginDescriptor& gain_descriptor();

}  // namespace korvel::plugins::clap_gain
