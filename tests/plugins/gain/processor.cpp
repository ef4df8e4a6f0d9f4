#include "gain/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/buses.h"

namespace korvel::plugins::gain {

v::FUnknown* Processor::create() { return (new Processor())->unknown(); }

v::tresult Processor::initialize(v::FUnknown* context) {
    host_ = v::query<v::IHostApplication>(context);
    return v::kResultOk;
}

v::tresult Processor::terminate() {
    // A host that never disconnected must not keep the pair alive.
    peer_.reset();
    host_.reset();
    return v::kResultOk;
}

v::tresult Processor::getControllerClassId(v::TUID classId) {
    if (classId == nullptr) return v::kInvalidArgument;
    std::memcpy(classId, kControllerCid.bytes, 16);
    return v::kResultOk;
}

v::tresult Processor::setIoMode(v::IoMode) { return v::kNotImplemented; }

v::int32 Processor::getBusCount(v::MediaType type, v::BusDirection) { return type == v::kAudio ? 1 : 0; }

v::tresult Processor::getBusInfo(v::MediaType type, v::BusDirection dir, v::int32 index, v::BusInfo& bus) {
    if (type != v::kAudio || index != 0 || (dir != v::kInput && dir != v::kOutput)) return v::kInvalidArgument;
    fill_bus(bus, type, dir, 2, dir == v::kInput ? "Stereo In" : "Stereo Out", v::kMain, v::BusInfo::kDefaultActive);
    return v::kResultOk;
}

v::tresult Processor::getRoutingInfo(v::RoutingInfo&, v::RoutingInfo&) { return v::kNotImplemented; }

v::tresult Processor::activateBus(v::MediaType type, v::BusDirection dir, v::int32 index, v::TBool) {
    if (type != v::kAudio || index != 0 || (dir != v::kInput && dir != v::kOutput)) return v::kInvalidArgument;
    return v::kResultOk;
}

v::tresult Processor::setActive(v::TBool) {
    meter_ = 0.0;
    return v::kResultOk;
}

v::tresult Processor::setState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    return read_state(stream, state_) ? v::kResultOk : v::kResultFalse;
}

v::tresult Processor::getState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    return write_state(stream, state_) ? v::kResultOk : v::kResultFalse;
}

v::tresult Processor::setBusArrangements(v::SpeakerArrangement* inputs, v::int32 numIns,
                                         v::SpeakerArrangement* outputs, v::int32 numOuts) {
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr) return v::kResultFalse;
    return inputs[0] == v::kArrStereo && outputs[0] == v::kArrStereo ? v::kResultOk : v::kResultFalse;
}

v::tresult Processor::getBusArrangement(v::BusDirection dir, v::int32 index, v::SpeakerArrangement& arr) {
    if (index != 0 || (dir != v::kInput && dir != v::kOutput)) return v::kInvalidArgument;
    arr = v::kArrStereo;
    return v::kResultOk;
}

v::tresult Processor::canProcessSampleSize(v::int32 size) {
    return size == v::kSample32 ? v::kResultOk : v::kResultFalse;
}

v::uint32 Processor::getLatencySamples() { return 0; }

v::uint32 Processor::getTailSamples() { return v::kNoTail; }

v::tresult Processor::setupProcessing(v::ProcessSetup& setup) {
    if (setup.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) || setup.maxSamplesPerBlock <= 0) {
        return v::kInvalidArgument;
    }
    return v::kResultOk;
}

v::tresult Processor::setProcessing(v::TBool) { return v::kResultOk; }

void Processor::apply(const Change& change) {
    switch (change.id) {
        case kGain: state_.gain = change.value; break;
        case kMix: state_.mix = change.value; break;
        case kMode: state_.mode = change.value; break;
        case kTrim: state_.trim = change.value; break;
        default: break;  // the meter and the connection flag are outputs
    }
}

void Processor::write_meter(v::IParameterChanges* changes, double peak) {
    meter_ = peak > 1.0 ? 1.0 : peak;
    if (changes == nullptr) return;
    v::int32 index = 0;
    const v::ParamID id = kMeter;
    v::IParamValueQueue* queue = changes->addParameterData(id, index);
    if (queue == nullptr) return;
    v::int32 point = 0;
    queue->addPoint(0, meter_, point);
}

v::tresult Processor::process(v::ProcessData& data) {
    if (data.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    const v::int32 n = data.numSamples;
    const int count = gather_changes(data.inputParameterChanges, n, changes_);
    if (n <= 0 || data.numOutputs < 1 || data.outputs == nullptr) {
        for (int k = 0; k < count; ++k) apply(changes_[k]);
        return v::kResultOk;
    }

    v::AudioBusBuffers& out = data.outputs[0];
    const v::AudioBusBuffers* in = (data.numInputs >= 1 && data.inputs != nullptr) ? &data.inputs[0] : nullptr;

    // Each run of samples plays with the values of the changes up to its first sample.
    double peak = 0.0;
    int next = 0;
    for (v::int32 at = 0; at < n;) {
        for (; next < count && changes_[next].offset <= at; ++next) apply(changes_[next]);
        const v::int32 until = next < count ? changes_[next].offset : n;
        const Shaper shaper = shaper_of(state_);
        for (v::int32 c = 0; c < out.numChannels; ++c) {
            v::Sample32* dst = out.channelBuffers32 != nullptr ? out.channelBuffers32[c] : nullptr;
            if (dst == nullptr) continue;
            const v::Sample32* src = nullptr;
            if (in != nullptr && c < in->numChannels && in->channelBuffers32 != nullptr) src = in->channelBuffers32[c];
            for (v::int32 i = at; i < until; ++i) {
                const double x = src != nullptr ? src[i] : 0.0;
                const double mixed = shape(shaper, x);
                dst[i] = static_cast<v::Sample32>(mixed);
                peak = std::max(peak, std::fabs(mixed));
            }
        }
        at = until;
    }
    for (; next < count; ++next) apply(changes_[next]);
    out.silenceFlags = 0;
    write_meter(data.outputParameterChanges, peak);
    return v::kResultOk;
}

v::tresult Processor::connect(v::IConnectionPoint* other) {
    if (other == nullptr) return v::kInvalidArgument;
    if (peer_) return v::kResultFalse;
    peer_ = v::IPtr<v::IConnectionPoint>::share(other);
    send_ready();
    return v::kResultOk;
}

void Processor::send_ready() {
    // Tells the controller the processor is there, with its current meter.
    if (!peer_) return;
    if (auto message = host_message(host_.get(), kReadyMessage)) {
        if (v::IAttributeList* attributes = message->getAttributes()) {
            attributes->setInt("version", 1);
            attributes->setFloat("meter", meter_);
        }
        peer_->notify(message.get());
    }
}

v::tresult Processor::disconnect(v::IConnectionPoint* other) {
    if (other == nullptr || other != peer_.get()) return v::kInvalidArgument;
    peer_.reset();
    return v::kResultOk;
}

v::tresult Processor::notify(v::IMessage* message) {
    if (message == nullptr) return v::kInvalidArgument;
    if (std::strcmp(message_id(message), kHelloMessage) == 0) {
        // The controller connected (perhaps before this side did): greet it back.
        send_ready();
        return v::kResultOk;
    }
    return v::kResultFalse;
}

}  // namespace korvel::plugins::gain
