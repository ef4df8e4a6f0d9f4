// Synth: an instrument whose component is also its edit controller and MIDI
// mapping. One event input, no audio input, one stereo output.
#pragma once

#include <atomic>

#include "host/vst3/vst3.h"
#include "synth/synth_model.h"
#include "synth/voices.h"

namespace korvel::plugins::synth {

class Synth final
    : public v::Object<v::IComponent, v::IAudioProcessor, v::IEditController, v::IMidiMapping> {
public:
    static v::FUnknown* create();

    // IPluginBase (both the component's and the controller's)
    v::tresult initialize(v::FUnknown* context) override;
    v::tresult terminate() override;

    // IComponent
    v::tresult getControllerClassId(v::TUID classId) override;
    v::tresult setIoMode(v::IoMode mode) override;
    v::int32 getBusCount(v::MediaType type, v::BusDirection dir) override;
    v::tresult getBusInfo(v::MediaType type, v::BusDirection dir, v::int32 index, v::BusInfo& bus) override;
    v::tresult getRoutingInfo(v::RoutingInfo& in, v::RoutingInfo& out) override;
    v::tresult activateBus(v::MediaType type, v::BusDirection dir, v::int32 index, v::TBool state) override;
    v::tresult setActive(v::TBool state) override;
    // One state for both roles: IComponent and IEditController share these two.
    v::tresult setState(v::IBStream* state) override;
    v::tresult getState(v::IBStream* state) override;

    // IAudioProcessor
    v::tresult setBusArrangements(v::SpeakerArrangement* inputs, v::int32 numIns, v::SpeakerArrangement* outputs,
                                  v::int32 numOuts) override;
    v::tresult getBusArrangement(v::BusDirection dir, v::int32 index, v::SpeakerArrangement& arr) override;
    v::tresult canProcessSampleSize(v::int32 symbolicSampleSize) override;
    v::uint32 getLatencySamples() override;
    v::tresult setupProcessing(v::ProcessSetup& setup) override;
    v::tresult setProcessing(v::TBool state) override;
    v::tresult process(v::ProcessData& data) override;
    v::uint32 getTailSamples() override;

    // IEditController
    v::tresult setComponentState(v::IBStream* state) override;
    v::int32 getParameterCount() override;
    v::tresult getParameterInfo(v::int32 paramIndex, v::ParameterInfo& info) override;
    v::tresult getParamStringByValue(v::ParamID id, v::ParamValue valueNormalized, v::String128 string) override;
    v::tresult getParamValueByString(v::ParamID id, v::TChar* string, v::ParamValue& valueNormalized) override;
    v::ParamValue normalizedParamToPlain(v::ParamID id, v::ParamValue valueNormalized) override;
    v::ParamValue plainParamToNormalized(v::ParamID id, v::ParamValue plainValue) override;
    v::ParamValue getParamNormalized(v::ParamID id) override;
    v::tresult setParamNormalized(v::ParamID id, v::ParamValue value) override;
    v::tresult setComponentHandler(v::IComponentHandler* handler) override;
    v::IPlugView* createView(v::FIDString name) override;

    // IMidiMapping
    v::tresult getMidiControllerAssignment(v::int32 busIndex, v::int16 channel, v::CtrlNumber midiControllerNumber,
                                           v::ParamID& id) override;

private:
    Synth();

    // One thing that happens at a sample offset of the block: a note or a parameter point.
    struct Action {
        v::int32 offset;
        enum Kind : int { kNoteOn, kNoteOff, kParam } kind;
        int channel;
        int pitch;
        double velocity;  // note on
        double tuning;    // note on, cents
        v::ParamID id;    // parameter point
        double value;
    };
    static constexpr int kMaxActions = 1024;

    void gather(v::ProcessData& data);
    void apply(const Action& action);
    void render(float* left, float* right, int start, int n);
    State stored() const;
    void store(const State& state);
    double value(v::ParamID id) const;

    std::atomic<double> values_[kParamCount];
    v::IPtr<v::IComponentHandler> handler_;
    Voices voices_;
    double rate_ = 48000.0;
    Action actions_[kMaxActions];
    int action_count_ = 0;
};

}  // namespace korvel::plugins::synth
