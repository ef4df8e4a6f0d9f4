#include "faulty/processor.h"

#include <cstring>

#include "common/buses.h"
#include "faulty/crash.h"
#include "faulty/host_handler.h"

namespace korvel::plugins::faulty {

v::FUnknown* Processor::create() {
    const Mode mode = mode_from_environment();
    if (mode.kind == Kind::crash_create) crash_now();
    return (new Processor(mode))->unknown();
}

v::tresult Processor::initialize(v::FUnknown*) { return v::kResultOk; }

v::tresult Processor::terminate() { return v::kResultOk; }

v::tresult Processor::getControllerClassId(v::TUID classId) {
    if (classId == nullptr) return v::kInvalidArgument;
    std::memcpy(classId, kControllerCid.bytes, 16);
    return v::kResultOk;
}

v::tresult Processor::setIoMode(v::IoMode) { return v::kNotImplemented; }

v::int32 Processor::getBusCount(v::MediaType type, v::BusDirection dir) {
    // "midi-only": a MIDI effect, one event bus each way and no audio at all.
    if (mode().kind == Kind::midi_only) return type == v::kEvent ? 1 : 0;
    if (type != v::kAudio) return 0;
    return dir == v::kInput ? input_buses() : 1;
}

v::tresult Processor::getBusInfo(v::MediaType type, v::BusDirection dir, v::int32 index, v::BusInfo& bus) {
    if (index < 0 || index >= getBusCount(type, dir)) return v::kInvalidArgument;
    if (type == v::kEvent) {
        fill_bus(bus, type, dir, 16, dir == v::kInput ? "MIDI In" : "MIDI Out", v::kMain, v::BusInfo::kDefaultActive);
        return v::kResultOk;
    }
    if (index == 1) {
        fill_bus(bus, type, dir, 2, "Sidechain", v::kAux, 0);
        return v::kResultOk;
    }
    const bool mono = main_channels() == 1;
    const char* name = dir == v::kInput ? (mono ? "Mono In" : "Stereo In") : (mono ? "Mono Out" : "Stereo Out");
    fill_bus(bus, type, dir, main_channels(), name, v::kMain, v::BusInfo::kDefaultActive);
    return v::kResultOk;
}

v::tresult Processor::getRoutingInfo(v::RoutingInfo&, v::RoutingInfo&) { return v::kNotImplemented; }

v::tresult Processor::activateBus(v::MediaType type, v::BusDirection dir, v::int32 index, v::TBool) {
    return index >= 0 && index < getBusCount(type, dir) ? v::kResultOk : v::kInvalidArgument;
}

v::tresult Processor::setActive(v::TBool state) {
    if (state != 0) core_.activate();
    return v::kResultOk;
}

v::tresult Processor::setState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    return core_.read_state(stream) ? v::kResultOk : v::kResultFalse;
}

v::tresult Processor::getState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    return core_.write_state(stream) ? v::kResultOk : v::kResultFalse;
}

v::tresult Processor::setBusArrangements(v::SpeakerArrangement* inputs, v::int32 numIns,
                                         v::SpeakerArrangement* outputs, v::int32 numOuts) {
    if (mode().kind == Kind::refuse_layouts) return v::kResultFalse;
    if (mode().kind == Kind::midi_only) return numIns == 0 && numOuts == 0 ? v::kResultOk : v::kResultFalse;
    const v::SpeakerArrangement main = arrangement_of(main_channels());
    if (numIns != input_buses() || numOuts != 1 || inputs == nullptr || outputs == nullptr) return v::kResultFalse;
    if (inputs[0] != main || outputs[0] != main) return v::kResultFalse;
    if (numIns == 2 && inputs[1] != v::kArrStereo && inputs[1] != v::kArrMono) return v::kResultFalse;
    return v::kResultOk;
}

v::tresult Processor::getBusArrangement(v::BusDirection dir, v::int32 index, v::SpeakerArrangement& arr) {
    if (index < 0 || index >= getBusCount(v::kAudio, dir)) return v::kInvalidArgument;
    arr = index == 1 ? v::kArrStereo : arrangement_of(main_channels());
    return v::kResultOk;
}

v::tresult Processor::canProcessSampleSize(v::int32 size) {
    return size == v::kSample32 ? v::kResultOk : v::kResultFalse;
}

v::uint32 Processor::getLatencySamples() { return core_.latency_samples(); }

v::uint32 Processor::getTailSamples() { return core_.tail_samples(); }  // 0 is kNoTail

v::tresult Processor::setupProcessing(v::ProcessSetup& setup) {
    if (setup.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) || setup.maxSamplesPerBlock <= 0) {
        return v::kInvalidArgument;
    }
    if (!core_.takes_rate(setup.sampleRate)) return v::kResultFalse;
    core_.set_rate(setup.sampleRate);
    return v::kResultOk;
}

v::tresult Processor::setProcessing(v::TBool) { return v::kResultOk; }

void Processor::apply(const Change& change) {
    if (change.id == kTrim) core_.set_trim(change.value);
    if (change.id == kBypass && core_.has_bypass()) core_.set_bypass(change.value >= 0.5);
}

v::tresult Processor::process(v::ProcessData& data) {
    const double started = FaultyCore::now_seconds();
    core_.enter_process();
    if (data.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    const v::int32 n = data.numSamples;
    const int count = gather_changes(data.inputParameterChanges, n, changes_);
    // "changes-at-block-start": every change is played from the block's first sample.
    const bool at_start = mode().kind == Kind::changes_at_block_start || n <= 0;
    if (at_start)
        for (int k = 0; k < count; ++k) apply(changes_[k]);
    if (n <= 0) return v::kResultOk;
    const auto apply_rest = [&](int from) {
        for (int k = from; k < count; ++k) apply(changes_[k]);
    };
    if (!core_.begin_block(n)) {
        if (!at_start) apply_rest(0);
        return v::kResultFalse;
    }
    if (mode().kind == Kind::restart_in_process) {
        // The fault: the host is told from the audio thread.
        if (v::IComponentHandler* handler = host_handler()) handler->restartComponent(v::kLatencyChanged);
    }
    if (data.numOutputs < 1 || data.outputs == nullptr) {
        if (!at_start) apply_rest(0);
        return v::kResultOk;
    }

    v::AudioBusBuffers& out = data.outputs[0];
    const v::AudioBusBuffers* in = (data.numInputs >= 1 && data.inputs != nullptr) ? &data.inputs[0] : nullptr;
    // Each run of samples plays with the values of the changes up to its first sample.
    int next = at_start ? count : 0;
    for (v::int32 at = 0; at < n;) {
        bool changed = false;
        for (; next < count && changes_[next].offset <= at; ++next, changed = true) apply(changes_[next]);
        if (changed) core_.retrim();
        const v::int32 until = next < count ? changes_[next].offset : n;
        for (v::int32 c = 0; c < out.numChannels; ++c) {
            v::Sample32* dst = out.channelBuffers32 != nullptr ? out.channelBuffers32[c] : nullptr;
            if (dst == nullptr) continue;
            const v::Sample32* src = nullptr;
            if (in != nullptr && c < in->numChannels && in->channelBuffers32 != nullptr) src = in->channelBuffers32[c] + at;
            core_.render(c, src, dst + at, until - at);
        }
        at = until;
    }
    apply_rest(next);
    // "silence-flag-on-loud": every channel marked silent, whatever it carries.
    out.silenceFlags = mode().kind == Kind::silence_flag_on_loud ? (v::uint64{1} << out.numChannels) - 1 : 0;
    core_.end_block(started, n);
    return v::kResultOk;
}

}  // namespace korvel::plugins::faulty
