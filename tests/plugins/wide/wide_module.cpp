// Wide.vst3: Gain's processor and controller under an audio class whose name only the Unicode
// class record can hold, as a factory that names its classes in any script registers them.
#include "common/module.h"
#include "gain/controller.h"
#include "gain/processor.h"

namespace korvel::plugins {

namespace {

// "KRVL" "WIDE" "PROC" 1: a class id of its own, so Gain and Wide never meet in one list.
constexpr vst3::Uid kWideCid = vst3::make_uid(0x4B52564C, 0x57494445, 0x50524F43, 0x00000001);

const ClassEntry kClasses[] = {
    {kWideCid, vst3::kVstAudioEffectClass, "", "Fx", vst3::kDistributable, &gain::Processor::create,
     u"Verst\u00e4rker \u5897\u5e45 \u0645\u0636\u062e\u0645"},
    {gain::kControllerCid, vst3::kVstComponentControllerClass, "Gain Controller", "", 0,
     &gain::Controller::create},
};

const ModuleInfo kModule = {"korvel", "https://korvel.dev", "mailto:plugins@korvel.dev", "1.0.0",
                            kClasses, 2};

}  // namespace

const ModuleInfo& this_module() { return kModule; }

bool on_module_entry() { return true; }

}  // namespace korvel::plugins
