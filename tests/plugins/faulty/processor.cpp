#include "faulty/processor.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/buses.h"
#include "faulty/crash.h"
#include "faulty/host_handler.h"

namespace korvel::plugins::faulty {

namespace {

constexpr double kDcOffset = 0.1;         // "dc": -20 dBFS with or without input
constexpr double kNoiseWidth = 0.002;     // "noise": uniform, +-0.001
constexpr double kFeedbackMix = 0.5;      // "denormal": the low-passed path added to the signal
constexpr unsigned kRefuseEvery = 3;      // "refuse": every third block

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

v::FUnknown* Processor::create() {
    const Mode mode = mode_from_environment();
    if (mode.kind == Kind::crash_create) crash_now();
    return (new Processor(mode))->unknown();
}

Processor::Processor(Mode mode) : mode_(mode) {
    if (mode_.kind == Kind::noise) noise_.seed_from_clock();
    feedback_.set_rate(rate_);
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
    if (mode_.kind == Kind::midi_only) return type == v::kEvent ? 1 : 0;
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
    if (state != 0) {
        blocks_ = 0;
        feedback_.reset();
        first_block_ = 0;
        delay_.reset(delay_rate_);
    }
    return v::kResultOk;
}

v::tresult Processor::setState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    // "state-loss": the stream is not even read, yet the answer is success.
    if (mode_.kind == Kind::state_loss) return v::kResultOk;
    if (mode_.kind == Kind::short_read) return read_state_in_one_read(stream, trim_) ? v::kResultOk : v::kResultFalse;
    if (mode_.kind == Kind::whole_reads) return read_state_in_whole_reads(stream, trim_) ? v::kResultOk : v::kResultFalse;
    if (mode_.kind == Kind::nan_after_bad_state) return read_state_unchecked(stream, trim_) ? v::kResultOk : v::kResultFalse;
    if (mode_.kind == Kind::crash_bad_state) {
        crash_unless_tagged(stream);
        if (stream->seek(0, v::kIBSeekSet, nullptr) != v::kResultOk) return v::kResultFalse;
    }
    if (mode_.kind == Kind::racy_state) {
        // The fault: a level the audio thread reads is written in two steps with no lock, and the
        // first step (unknown, NaN) lasts longer than a block, so a process call always sees it.
        loaded_ = std::numeric_limits<double>::quiet_NaN();
        const timespec reading{0, 20'000'000};
        nanosleep(&reading, nullptr);
        const bool ok = read_state(stream, trim_);
        loaded_ = 1.0;
        return ok ? v::kResultOk : v::kResultFalse;
    }
    return read_state(stream, trim_) ? v::kResultOk : v::kResultFalse;
}

v::tresult Processor::getState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    return write_state(stream, trim_) ? v::kResultOk : v::kResultFalse;
}

v::tresult Processor::setBusArrangements(v::SpeakerArrangement* inputs, v::int32 numIns,
                                         v::SpeakerArrangement* outputs, v::int32 numOuts) {
    if (mode_.kind == Kind::refuse_layouts) return v::kResultFalse;
    if (mode_.kind == Kind::midi_only) return numIns == 0 && numOuts == 0 ? v::kResultOk : v::kResultFalse;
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

v::uint32 Processor::getLatencySamples() { return 0; }

v::uint32 Processor::getTailSamples() { return v::kNoTail; }

v::tresult Processor::setupProcessing(v::ProcessSetup& setup) {
    if (setup.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) || setup.maxSamplesPerBlock <= 0) {
        return v::kInvalidArgument;
    }
    rate_ = setup.sampleRate;
    feedback_.set_rate(rate_);
    // "stale-rate": the delay keeps the rate it was first set up with.
    if (mode_.kind != Kind::stale_rate || delay_rate_ <= 0.0) delay_rate_ = rate_;
    return v::kResultOk;
}

v::tresult Processor::setProcessing(v::TBool) { return v::kResultOk; }

void Processor::apply_changes(v::IParameterChanges* changes) {
    if (changes == nullptr) return;
    const v::int32 count = changes->getParameterCount();
    for (v::int32 i = 0; i < count; ++i) {
        v::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr || queue->getParameterId() != kTrim) continue;
        const v::int32 points = queue->getPointCount();
        v::int32 offset = 0;
        v::ParamValue value = 0.0;
        double clamped = 0.0;
        if (points > 0 && queue->getPoint(points - 1, offset, value) == v::kResultOk && clamp_unit(value, clamped)) {
            trim_ = clamped;
        }
    }
}

void Processor::burn(double started, double share, v::int32 samples) const {
    // Busy: the clock is read over and over, the thread never sleeps.
    const double until = started + share * samples / rate_;
    while (monotonic_seconds() < until) {
    }
}

v::tresult Processor::process(v::ProcessData& data) {
    const double started = monotonic_seconds();
    if (mode_.kind == Kind::hang) {
        const timespec nap{0, 10'000'000};
        for (;;) nanosleep(&nap, nullptr);
    }
    if (data.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    apply_changes(data.inputParameterChanges);
    const v::int32 n = data.numSamples;
    if (n <= 0) return v::kResultOk;
    if (mode_.kind == Kind::fixed_block) {
        // The fault: the first block's length is taken for every block's.
        if (first_block_ == 0) first_block_ = n;
        if (n < first_block_) crash_now();
    }
    if (mode_.kind == Kind::refuse && ++blocks_ % kRefuseEvery == 0) return v::kResultFalse;
    misuse_.on_block(mode_.kind);
    if (mode_.kind == Kind::restart_in_process) {
        // The fault: the host is told from the audio thread.
        if (v::IComponentHandler* handler = host_handler()) handler->restartComponent(v::kLatencyChanged);
    }
    if (data.numOutputs < 1 || data.outputs == nullptr) return v::kResultOk;

    v::AudioBusBuffers& out = data.outputs[0];
    const v::AudioBusBuffers* in = (data.numInputs >= 1 && data.inputs != nullptr) ? &data.inputs[0] : nullptr;
    // "nan-after-bad-state": a trim out of range, from a state that was not checked, makes no number.
    const double gain = mode_.kind == Kind::nan_after_bad_state && !(trim_ >= 0.0 && trim_ <= 1.0)
                            ? std::numeric_limits<double>::quiet_NaN()
                            : db_to_gain(trim_db(trim_));
    for (v::int32 c = 0; c < out.numChannels; ++c) {
        v::Sample32* dst = out.channelBuffers32 != nullptr ? out.channelBuffers32[c] : nullptr;
        if (dst == nullptr) continue;
        const v::Sample32* src = nullptr;
        if (in != nullptr && c < in->numChannels && in->channelBuffers32 != nullptr) src = in->channelBuffers32[c];
        for (v::int32 i = 0; i < n; ++i) {
            double y = gain * (src != nullptr ? src[i] : 0.0f);
            switch (mode_.kind) {
                case Kind::denormal:
                    if (c < DecayingFeedback::kChannels) y += kFeedbackMix * feedback_.process(c, static_cast<float>(y));
                    break;
                case Kind::noise: y += kNoiseWidth * noise_.next(); break;
                case Kind::dc: y += kDcOffset; break;
                case Kind::nan:
                    if (i == n / 2) y = std::numeric_limits<double>::quiet_NaN();
                    break;
                case Kind::racy_state: y *= loaded_; break;
                case Kind::stale_rate:
                    if (c < Delay::kChannels) y = delay_.process(c, static_cast<float>(y));
                    break;
                default: break;
            }
            dst[i] = static_cast<v::Sample32>(y);
        }
    }
    out.silenceFlags = 0;
    if (mode_.kind == Kind::burn) burn(started, mode_.burn_percent / 100.0, n);
    return v::kResultOk;
}

}  // namespace korvel::plugins::faulty
