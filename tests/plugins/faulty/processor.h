// Faulty's audio processor: a stereo pass-through with a trim, misbehaving as its
// mode (FAULTY_MODE, read when the instance is made) says.
#pragma once

#include <array>

#include "common/changes.h"
#include "faulty/faulty_core.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::faulty {

class Processor final : public v::Object<v::IComponent, v::IAudioProcessor> {
public:
    // Dies here in the mode "crash-create".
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

private:
    explicit Processor(Mode mode) : core_(mode) {}
    const Mode& mode() const { return core_.mode(); }
    v::int32 main_channels() const { return core_.main_channels(); }
    v::int32 input_buses() const { return mode().kind == Kind::sidechain ? 2 : 1; }
    void apply(const Change& change);
    static constexpr int kMaxChanges = 64;  // points played in one block
    std::array<Change, kMaxChanges> changes_{};

    FaultyCore core_;
};

}  // namespace korvel::plugins::faulty
