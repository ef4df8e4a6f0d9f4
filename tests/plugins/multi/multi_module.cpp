// Multi.vst3: one bundle of twelve audio classes, each Gain's processor under an id and a name of
// its own, and Gain's controller. For the check of every class of a bundle (`--class all`).
#include "common/module.h"
#include "gain/controller.h"
#include "gain/gain_model.h"
#include "gain/processor.h"

namespace korvel::plugins {

namespace {

namespace v = korvel::vst3;

// "KRVL" "MULT" "PROC" n
constexpr v::Uid multi_cid(v::uint32 n) { return v::make_uid(0x4B52564C, 0x4D554C54, 0x50524F43, n); }

#define MULTI_CLASS(n, name) \
  {multi_cid(n), v::kVstAudioEffectClass, name, "Fx", v::kDistributable, &gain::Processor::create}

const ClassEntry kClasses[] = {
    MULTI_CLASS(1, "Multi 01"),  MULTI_CLASS(2, "Multi 02"),  MULTI_CLASS(3, "Multi 03"),
    MULTI_CLASS(4, "Multi 04"),  MULTI_CLASS(5, "Multi 05"),  MULTI_CLASS(6, "Multi 06"),
    MULTI_CLASS(7, "Multi 07"),  MULTI_CLASS(8, "Multi 08"),  MULTI_CLASS(9, "Multi 09"),
    MULTI_CLASS(10, "Multi 10"), MULTI_CLASS(11, "Multi 11"), MULTI_CLASS(12, "Multi 12"),
    {gain::kControllerCid, v::kVstComponentControllerClass, "Gain Controller", "", 0, &gain::Controller::create},
};

#undef MULTI_CLASS

const ModuleInfo kModule = {"korvel", "https://korvel.dev", "mailto:plugins@korvel.dev", "1.0.0",
                            kClasses, static_cast<int>(sizeof kClasses / sizeof kClasses[0])};

}  // namespace

const ModuleInfo& this_module() { return kModule; }

bool on_module_entry() { return true; }

}  // namespace korvel::plugins
