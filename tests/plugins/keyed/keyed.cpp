// Keyed.vst3: a stereo effect with a stereo side-chain bus, whose main input passes through only
// as loud as its side-chain (keyed/keyed_model.h). One class is component and audio processor; it
// has no edit controller, no parameter and an empty state.
#include <cmath>
#include <cstring>

#include "common/buses.h"
#include "common/module.h"
#include "host/vst3/vst3.h"
#include "keyed/keyed_model.h"

namespace korvel::plugins {

namespace {

namespace v = korvel::vst3;

constexpr v::Uid kKeyedCid = v::make_uid(0x4B52564C, 0x4B455944, 0x50524F43, 0x00000001);

class Keyed final : public v::Object<v::IComponent, v::IAudioProcessor> {
public:
    static v::FUnknown* create() { return (new Keyed)->unknown(); }

    v::tresult initialize(v::FUnknown*) override { return v::kResultOk; }
    v::tresult terminate() override { return v::kResultOk; }

    v::tresult getControllerClassId(v::TUID) override { return v::kNotImplemented; }
    v::tresult setIoMode(v::IoMode) override { return v::kNotImplemented; }
    v::int32 getBusCount(v::MediaType type, v::BusDirection dir) override {
        if (type != v::kAudio) return 0;
        return dir == v::kInput ? 2 : 1;
    }
    v::tresult getBusInfo(v::MediaType type, v::BusDirection dir, v::int32 index, v::BusInfo& bus) override {
        if (index < 0 || index >= getBusCount(type, dir)) return v::kInvalidArgument;
        if (index == 1) fill_bus(bus, type, dir, 2, "Side-chain", v::kAux, 0);
        else fill_bus(bus, type, dir, 2, dir == v::kInput ? "Stereo In" : "Stereo Out", v::kMain,
                      v::BusInfo::kDefaultActive);
        return v::kResultOk;
    }
    v::tresult getRoutingInfo(v::RoutingInfo&, v::RoutingInfo&) override { return v::kNotImplemented; }
    v::tresult activateBus(v::MediaType type, v::BusDirection dir, v::int32 index, v::TBool) override {
        return index >= 0 && index < getBusCount(type, dir) ? v::kResultOk : v::kInvalidArgument;
    }
    v::tresult setActive(v::TBool) override { return v::kResultOk; }
    v::tresult setState(v::IBStream* state) override { return state != nullptr ? v::kResultOk : v::kInvalidArgument; }
    v::tresult getState(v::IBStream* state) override { return state != nullptr ? v::kResultOk : v::kInvalidArgument; }

    v::tresult setBusArrangements(v::SpeakerArrangement* ins, v::int32 numIns, v::SpeakerArrangement* outs,
                                  v::int32 numOuts) override {
        if (numIns != 2 || numOuts != 1 || ins == nullptr || outs == nullptr) return v::kResultFalse;
        return ins[0] == v::kArrStereo && ins[1] == v::kArrStereo && outs[0] == v::kArrStereo ? v::kResultOk
                                                                                             : v::kResultFalse;
    }
    v::tresult getBusArrangement(v::BusDirection dir, v::int32 index, v::SpeakerArrangement& arr) override {
        if (index < 0 || index >= getBusCount(v::kAudio, dir)) return v::kInvalidArgument;
        arr = v::kArrStereo;
        return v::kResultOk;
    }
    v::tresult canProcessSampleSize(v::int32 size) override { return size == v::kSample32 ? v::kResultOk : v::kResultFalse; }
    v::uint32 getLatencySamples() override { return 0; }
    v::tresult setupProcessing(v::ProcessSetup& setup) override {
        return setup.symbolicSampleSize == v::kSample32 && setup.sampleRate > 0 ? v::kResultOk : v::kResultFalse;
    }
    v::tresult setProcessing(v::TBool) override { return v::kResultOk; }
    v::uint32 getTailSamples() override { return 0; }

    v::tresult process(v::ProcessData& data) override {
        if (data.symbolicSampleSize != v::kSample32) return v::kResultFalse;
        const auto n = static_cast<std::size_t>(data.numSamples > 0 ? data.numSamples : 0);
        if (n == 0 || data.numOutputs < 1 || data.outputs == nullptr) return v::kResultOk;
        const v::AudioBusBuffers* main = data.numInputs >= 1 && data.inputs != nullptr ? &data.inputs[0] : nullptr;
        const v::AudioBusBuffers* key = data.numInputs >= 2 && data.inputs != nullptr ? &data.inputs[1] : nullptr;
        const float level = key != nullptr && key->channelBuffers32 != nullptr
                                ? keyed::key_level(key->channelBuffers32, static_cast<std::size_t>(key->numChannels), n)
                                : 0.0f;
        v::AudioBusBuffers& out = data.outputs[0];
        for (v::int32 c = 0; c < out.numChannels && out.channelBuffers32 != nullptr; ++c) {
            const float* src = main != nullptr && c < main->numChannels && main->channelBuffers32 != nullptr
                                   ? main->channelBuffers32[c]
                                   : nullptr;
            keyed::render(src, out.channelBuffers32[c], n, level);
        }
        out.silenceFlags = 0;
        return v::kResultOk;
    }
};

const ClassEntry kClasses[] = {
    {kKeyedCid, v::kVstAudioEffectClass, "Keyed", "Fx|Dynamics", v::kDistributable, &Keyed::create},
};

const ModuleInfo kModule = {"korvel", "https://korvel.dev", "mailto:plugins@korvel.dev", "1.0.0", kClasses, 1};

}  // namespace

const ModuleInfo& this_module() { return kModule; }

bool on_module_entry() { return true; }

}  // namespace korvel::plugins
