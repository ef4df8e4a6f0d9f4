/*
 * Exports the CLAP entry point and serves the plug-ins listed by the module's clap_module(). A
 * host calls init, asks for the factory by id, reads the descriptors by index and creates a
 * plug-in by its id.
 */
#include "common/clap_entry.h"

#include <cstring>

namespace korvel::plugins {

namespace {

namespace c = korvel::clap;

c::uint32_t plugin_count(const c::PluginFactory*) { return static_cast<c::uint32_t>(clap_module().count); }

const c::PluginDescriptor* descriptor(const c::PluginFactory*, c::uint32_t index) {
    return index < clap_module().count ? clap_module().classes[index].descriptor : nullptr;
}

const c::Plugin* create_plugin(const c::PluginFactory*, const c::Host* host, const char* id) {
    if (host == nullptr || !c::is_compatible(host->clap_version) || id == nullptr) return nullptr;
    const ClapModuleSpec& module = clap_module();
    // An id that matches no listed class falls through to null; for duplicates the first would
    // win.
    for (std::size_t i = 0; i < module.count; ++i) {
        if (std::strcmp(module.classes[i].descriptor->id, id) == 0)
            return module.classes[i].create(host, module.classes[i].descriptor);
    }
    return nullptr;
}

const c::PluginFactory kFactory = {plugin_count, descriptor, create_plugin};

bool entry_init(const char*) { return clap_module().init == nullptr || clap_module().init(); }
void entry_deinit() {}
const void* entry_factory(const char* id) {
    return id != nullptr && std::strcmp(id, c::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

}  // namespace korvel::plugins

extern "C" {
// A const object has internal linkage in C++ unless declared extern first, and the host could not
// look it up.
__attribute__((visibility("default"))) extern const korvel::clap::PluginEntry clap_entry;
const korvel::clap::PluginEntry clap_entry = {korvel::clap::kVersion, korvel::plugins::entry_init,
                                              korvel::plugins::entry_deinit, korvel::plugins::entry_factory};
}
