// The three exported entry points of a Linux VST3 module. Everything else in the
// shared object is hidden (see exports.map).
#include "common/factory.h"
#include "common/module.h"

#define KORVEL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

KORVEL_PLUGIN_EXPORT bool ModuleEntry(void* /*shared library handle*/) {
    return korvel::plugins::on_module_entry();
}

KORVEL_PLUGIN_EXPORT bool ModuleExit() { return true; }

KORVEL_PLUGIN_EXPORT korvel::vst3::IPluginFactory* GetPluginFactory() {
    return korvel::plugins::module_factory();
}
