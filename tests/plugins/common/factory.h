// The plug-in factory every test plug-in exports through GetPluginFactory.
#pragma once

#include "host/vst3/base.h"

namespace korvel::plugins {

// The module's one factory; a new reference for the caller on every call.
vst3::IPluginFactory3* module_factory();

// Copies text into a fixed 8-bit field, cut to fit and always NUL-terminated.
void copy_field(char* field, int size, const char* text);

}  // namespace korvel::plugins
