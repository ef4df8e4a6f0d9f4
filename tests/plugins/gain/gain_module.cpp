// Gain.vst3: its factory's classes.
#include "common/module.h"
#include "gain/controller.h"
#include "gain/processor.h"

namespace korvel::plugins {

namespace {

const ClassEntry kClasses[] = {
    {gain::kProcessorCid, vst3::kVstAudioEffectClass, "Gain", "Fx", vst3::kDistributable, &gain::Processor::create},
    {gain::kControllerCid, vst3::kVstComponentControllerClass, "Gain Controller", "", 0,
     &gain::Controller::create},
};

const ModuleInfo kModule = {"korvel", "https://korvel.dev", "mailto:plugins@korvel.dev", "1.0.0",
                            kClasses, 2};

}  // namespace

const ModuleInfo& this_module() { return kModule; }

bool on_module_entry() { return true; }

}  // namespace korvel::plugins
