// Faulty.vst3: its factory's classes, and the one fault that strikes at load.
#include "common/module.h"
#include "faulty/controller.h"
#include "faulty/crash.h"
#include "faulty/mode.h"
#include "faulty/processor.h"

namespace korvel::plugins {

namespace {

const ClassEntry kClasses[] = {
    {faulty::kProcessorCid, vst3::kVstAudioEffectClass, "Faulty", "Fx", vst3::kDistributable,
     &faulty::Processor::create},
    {faulty::kControllerCid, vst3::kVstComponentControllerClass, "Faulty Controller", "", 0,
     &faulty::Controller::create},
};

const ModuleInfo kModule = {"korvel", "https://korvel.dev", "mailto:plugins@korvel.dev", "1.0.0",
                            kClasses, 2};

}  // namespace

const ModuleInfo& this_module() { return kModule; }

bool on_module_entry() {
    if (faulty::mode_from_environment().kind == faulty::Kind::crash_load) faulty::crash_now();
    return true;
}

}  // namespace korvel::plugins
