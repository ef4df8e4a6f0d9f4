// Gain's audio processor: a stereo gain with a dry/wet mix, three modes and an
// output meter. Deterministic: the output depends only on the input and the
// parameter values.
#pragma once

#include <array>

#include "common/changes.h"
#include "gain/gain_model.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::gain {

class Processor final : public v::Object<v::IComponent, v::IAudioProcessor, v::IConnectionPoint> {
public:
    static v::FUnknown* create();

    // IPluginBase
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

    // IConnectionPoint
    v::tresult connect(v::IConnectionPoint* other) override;
    v::tresult disconnect(v::IConnectionPoint* other) override;
    v::tresult notify(v::IMessage* message) override;

private:
    Processor() = default;

    static constexpr int kMaxChanges = 64;  // points played in one block
    void apply(const Change& change);
    void write_meter(v::IParameterChanges* changes, double peak);
    void send_ready();

    v::IPtr<v::IHostApplication> host_;
    v::IPtr<v::IConnectionPoint> peer_;
    ComponentState state_ = default_state();
    std::array<Change, kMaxChanges> changes_{};
    double meter_ = 0.0;
};

}  // namespace korvel::plugins::gain
