// CLAP plug-ins: the descriptor, the host as a plug-in sees it, the plug-in itself and the
// plug-in factory.
#pragma once

#include "host/clap/process.h"

namespace korvel::clap {

// The id of the factory every CLAP module offers through `PluginEntry::get_factory`.
inline constexpr const char* kPluginFactoryId = "clap.plugin-factory";

// Main categories among a descriptor's features; a plug-in names one of them.
inline constexpr const char* kFeatureInstrument = "instrument";
inline constexpr const char* kFeatureAudioEffect = "audio-effect";
inline constexpr const char* kFeatureNoteEffect = "note-effect";
inline constexpr const char* kFeatureNoteDetector = "note-detector";
inline constexpr const char* kFeatureAnalyzer = "analyzer";

// id and name are mandatory and not blank; the other texts may be null or blank.
struct PluginDescriptor {
    Version clap_version;
    const char* id;  // reverse DNS, such as "com.example.gain"
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated list of keywords
};

struct Host {
    Version clap_version;
    void* host_data;  // the host's own
    const char* name;  // mandatory
    const char* vendor;
    const char* url;
    const char* version;  // mandatory
    // The host's extension of that id, or null; not before the plug-in's init.
    const void* (*get_extension)(const Host* host, const char* extension_id);  // [thread-safe]
    // Deactivate and activate again, when it suits the host.
    void (*request_restart)(const Host* host);  // [thread-safe]
    // Activate and start processing.
    void (*request_process)(const Host* host);  // [thread-safe]
    // Call the plug-in's on_main_thread on the main thread.
    void (*request_callback)(const Host* host);  // [thread-safe]
};

struct Plugin {
    const PluginDescriptor* desc;
    void* plugin_data;  // the plug-in's own
    // After creation; false: destroy it. True: initialised and deactivated.
    bool (*init)(const Plugin* plugin);     // [main-thread]
    void (*destroy)(const Plugin* plugin);  // [main-thread & !active]
    // Frame counts of every process call lie in [min, max], within [1, INT32_MAX].
    bool (*activate)(const Plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);  // [main-thread & !active]
    void (*deactivate)(const Plugin* plugin);      // [main-thread & active]
    bool (*start_processing)(const Plugin* plugin);  // [audio-thread & active & !processing]
    void (*stop_processing)(const Plugin* plugin);   // [audio-thread & active & processing]
    // Clears buffers and voices; parameter values stay.
    void (*reset)(const Plugin* plugin);  // [audio-thread & active]
    ProcessStatus (*process)(const Plugin* plugin,
                             const Process* process);  // [audio-thread & active & processing]
    // The plug-in's extension of that id, or null; not before init.
    const void* (*get_extension)(const Plugin* plugin, const char* id);  // [thread-safe]
    // Answers the host's request_callback.
    void (*on_main_thread)(const Plugin* plugin);  // [main-thread]
};

// The plug-ins of a module. The plug-in may not call the host from create_plugin.
struct PluginFactory {
    uint32_t (*get_plugin_count)(const PluginFactory* factory);  // [thread-safe]
    // Null on an error; the factory keeps the descriptor.
    const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory,
                                                     uint32_t index);  // [thread-safe]
    // Null on an error; the plug-in is ended with its destroy.
    const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host,
                                   const char* plugin_id);  // [thread-safe]
};

}  // namespace korvel::clap
