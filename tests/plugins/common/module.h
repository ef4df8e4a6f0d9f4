// What one test plug-in module declares: its vendor and its classes. The shared
// factory (factory.cpp) and entry points (entry.cpp) serve them to a host.
#pragma once

#include "host/vst3/base.h"

namespace korvel::plugins {

struct ClassEntry {
    vst3::Uid cid;
    const char* category;       // kVstAudioEffectClass or kVstComponentControllerClass
    const char* name;
    const char* subcategories;  // "Fx", "Instrument|Synth"; empty for a controller
    vst3::uint32 class_flags;
    // Makes a new object holding one reference, or nothing when it cannot.
    vst3::FUnknown* (*create)();
    // A name the 8-bit records cannot hold: the class is then described by the Unicode record
    // only (getClassInfo and getClassInfo2 refuse its index), and `name` is not used.
    const char16_t* unicode_name = nullptr;
};

struct ModuleInfo {
    const char* vendor;
    const char* url;
    const char* email;
    const char* version;  // every class's version text
    const ClassEntry* classes;
    int class_count;
};

// Defined by each plug-in.
const ModuleInfo& this_module();
// Called from ModuleEntry; false refuses the load.
bool on_module_entry();

}  // namespace korvel::plugins
