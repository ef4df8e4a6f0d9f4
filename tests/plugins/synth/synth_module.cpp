// Synth.vst3: its factory's one class.
#include "common/module.h"
#include "synth/synth.h"

namespace korvel::plugins {

namespace {

const ClassEntry kClasses[] = {
    {synth::kSynthCid, vst3::kVstAudioEffectClass, "Synth", "Instrument|Synth", vst3::kDistributable,
     &synth::Synth::create},
};

const ModuleInfo kModule = {"korvel", "https://korvel.dev", "mailto:plugins@korvel.dev", "1.0.0",
                            kClasses, 1};

}  // namespace

const ModuleInfo& this_module() { return kModule; }

bool on_module_entry() { return true; }

}  // namespace korvel::plugins
