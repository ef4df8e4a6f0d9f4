// A small CLAP module for the loader's tests, built once per variant macro:
//   (none)            a good module of two plug-ins, "dev.korvel.fault.one" and ".two"
//   NO_ENTRY          exports no clap_entry
//   OLD_VERSION       its entry speaks CLAP 0.16.0
//   NEWER_VERSION     its entry and descriptors speak CLAP 1.99.0, which still hosts
//   NEXT_MAJOR        its entry speaks CLAP 2.0.0, an interface korvel does not know
//   NEXT_MAJOR_PLUGIN plug-in 1's descriptor speaks CLAP 2.0.0
//   INCOMPLETE_ENTRY  its entry has no deinit
//   INIT_FALSE        init answers false
//   NULL_FACTORY      get_factory answers null
//   NULL_DESCRIPTOR   the factory gives no descriptor for plug-in 1
//   OLD_PLUGIN        plug-in 1's descriptor speaks CLAP 0.9.0
//   NO_ID             plug-in 1 has no id
//   NO_NAME           plug-in 1's name is blank
//   DUPLICATE_ID      both plug-ins have the id "dev.korvel.fault.one"
// Each counts its init and deinit calls and keeps init's path.
#include <cstdio>
#include <cstring>

#include "host/clap/plugin.h"

#define KORVEL_EXPORT __attribute__((visibility("default")))

namespace c = korvel::clap;

extern "C" {
KORVEL_EXPORT int korvel_fault_init_calls = 0;
KORVEL_EXPORT int korvel_fault_deinit_calls = 0;
KORVEL_EXPORT char korvel_fault_init_path[4096] = {};
}

namespace {

#if defined(OLD_VERSION)
constexpr c::Version kEntryVersion{0, 16, 0};
#elif defined(NEWER_VERSION)
constexpr c::Version kEntryVersion{1, 99, 0};
#elif defined(NEXT_MAJOR)
constexpr c::Version kEntryVersion{2, 0, 0};
#else
constexpr c::Version kEntryVersion = c::kVersion;
#endif

#if defined(NEWER_VERSION)
constexpr c::Version kPluginVersion{1, 99, 0};
#else
constexpr c::Version kPluginVersion = c::kVersion;
#endif

#if defined(OLD_PLUGIN)
constexpr c::Version kSecondVersion{0, 9, 0};
#elif defined(NEXT_MAJOR_PLUGIN)
constexpr c::Version kSecondVersion{2, 0, 0};
#else
constexpr c::Version kSecondVersion = kPluginVersion;
#endif

#if defined(NO_ID)
constexpr const char* kSecondId = nullptr;
#elif defined(DUPLICATE_ID)
constexpr const char* kSecondId = "dev.korvel.fault.one";
#else
constexpr const char* kSecondId = "dev.korvel.fault.two";
#endif

#if defined(NO_NAME)
constexpr const char* kSecondName = "  ";
#else
constexpr const char* kSecondName = "Fault Two";
#endif

const char* const kEffect[] = {c::kFeatureAudioEffect, nullptr};
const char* const kInstrument[] = {c::kFeatureInstrument, "synthesizer", nullptr};

const c::PluginDescriptor kDescriptors[2] = {
    {kPluginVersion, "dev.korvel.fault.one", "Fault One", "korvel", nullptr, nullptr, nullptr, "1.0.0",
     nullptr, kEffect},
    {kSecondVersion, kSecondId, kSecondName, "korvel", nullptr, nullptr, nullptr, "2.0.0", "the second one",
     kInstrument},
};

c::uint32_t plugin_count(const c::PluginFactory*) { return 2; }

const c::PluginDescriptor* descriptor(const c::PluginFactory*, c::uint32_t index) {
#if defined(NULL_DESCRIPTOR)
    if (index == 1) return nullptr;
#endif
    return index < 2 ? &kDescriptors[index] : nullptr;
}

const c::Plugin* create_plugin(const c::PluginFactory*, const c::Host*, const char*) { return nullptr; }

[[maybe_unused]] const c::PluginFactory kFactory = {plugin_count, descriptor, create_plugin};

bool entry_init(const char* path) {
    ++korvel_fault_init_calls;
    std::snprintf(korvel_fault_init_path, sizeof korvel_fault_init_path, "%s", path != nullptr ? path : "");
#if defined(INIT_FALSE)
    return false;
#else
    return true;
#endif
}

[[maybe_unused]] void entry_deinit() { ++korvel_fault_deinit_calls; }

const void* entry_factory(const char* id) {
#if defined(NULL_FACTORY)
    (void)id;
    return nullptr;
#else
    return id != nullptr && std::strcmp(id, c::kPluginFactoryId) == 0 ? &kFactory : nullptr;
#endif
}

}  // namespace

#if defined(NO_ENTRY)
// The entry under another name: the module loads, but has no clap_entry.
#define KORVEL_ENTRY_NAME korvel_not_the_entry
#else
#define KORVEL_ENTRY_NAME clap_entry
#endif

extern "C" {
KORVEL_EXPORT extern const c::PluginEntry KORVEL_ENTRY_NAME;
#if defined(INCOMPLETE_ENTRY)
const c::PluginEntry KORVEL_ENTRY_NAME = {kEntryVersion, entry_init, nullptr, entry_factory};
#else
const c::PluginEntry KORVEL_ENTRY_NAME = {kEntryVersion, entry_init, entry_deinit, entry_factory};
#endif
}
