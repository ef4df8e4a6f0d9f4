#include "synth/synth.h"

#include <cmath>
#include <cstring>

#include "common/buses.h"
#include "synth/editor.h"

namespace korvel::plugins::synth {

v::FUnknown* Synth::create() { return (new Synth())->unknown(); }

Synth::Synth() {
    for (int i = 0; i < kParamCount; ++i) values_[i].store(kParams[i].default_normalized);
}

double Synth::value(v::ParamID id) const { return values_[param_index(id)].load(std::memory_order_relaxed); }

State Synth::stored() const { return {value(kVolume), value(kMod), value(kBend), value(kRelease)}; }

void Synth::store(const State& state) {
    values_[param_index(kVolume)].store(state.volume);
    values_[param_index(kMod)].store(state.mod);
    values_[param_index(kBend)].store(state.bend);
    values_[param_index(kRelease)].store(state.release);
}

// ---- IPluginBase ---------------------------------------------------------------------

v::tresult Synth::initialize(v::FUnknown*) { return v::kResultOk; }

v::tresult Synth::terminate() {
    handler_.reset();
    return v::kResultOk;
}

// ---- IComponent ----------------------------------------------------------------------

v::tresult Synth::getControllerClassId(v::TUID) {
    // The component is its own controller.
    return v::kNotImplemented;
}

v::tresult Synth::setIoMode(v::IoMode) { return v::kNotImplemented; }

v::int32 Synth::getBusCount(v::MediaType type, v::BusDirection dir) {
    if (type == v::kAudio && dir == v::kOutput) return 1;
    if (type == v::kEvent && dir == v::kInput) return 1;
    return 0;
}

v::tresult Synth::getBusInfo(v::MediaType type, v::BusDirection dir, v::int32 index, v::BusInfo& bus) {
    if (index != 0) return v::kInvalidArgument;
    if (type == v::kAudio && dir == v::kOutput) {
        fill_bus(bus, type, dir, 2, "Stereo Out", v::kMain, v::BusInfo::kDefaultActive);
        return v::kResultOk;
    }
    if (type == v::kEvent && dir == v::kInput) {
        fill_bus(bus, type, dir, 16, "MIDI In", v::kMain, v::BusInfo::kDefaultActive);
        return v::kResultOk;
    }
    return v::kInvalidArgument;
}

v::tresult Synth::getRoutingInfo(v::RoutingInfo&, v::RoutingInfo&) { return v::kNotImplemented; }

v::tresult Synth::activateBus(v::MediaType type, v::BusDirection dir, v::int32 index, v::TBool) {
    return index == 0 && getBusCount(type, dir) == 1 ? v::kResultOk : v::kInvalidArgument;
}

v::tresult Synth::setActive(v::TBool state) {
    if (state != 0) voices_.reset();
    return v::kResultOk;
}

v::tresult Synth::setState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    State state = default_state();
    if (!read_state(stream, state)) return v::kResultFalse;
    store(state);
    return v::kResultOk;
}

v::tresult Synth::getState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    return write_state(stream, stored()) ? v::kResultOk : v::kResultFalse;
}

// ---- IAudioProcessor -----------------------------------------------------------------

v::tresult Synth::setBusArrangements(v::SpeakerArrangement*, v::int32 numIns, v::SpeakerArrangement* outputs,
                                     v::int32 numOuts) {
    if (numIns != 0 || numOuts != 1 || outputs == nullptr) return v::kResultFalse;
    return outputs[0] == v::kArrStereo ? v::kResultOk : v::kResultFalse;
}

v::tresult Synth::getBusArrangement(v::BusDirection dir, v::int32 index, v::SpeakerArrangement& arr) {
    if (dir != v::kOutput || index != 0) return v::kInvalidArgument;
    arr = v::kArrStereo;
    return v::kResultOk;
}

v::tresult Synth::canProcessSampleSize(v::int32 size) { return size == v::kSample32 ? v::kResultOk : v::kResultFalse; }

v::uint32 Synth::getLatencySamples() { return 0; }

v::uint32 Synth::getTailSamples() {
    // A released voice fades over the release time.
    return static_cast<v::uint32>(std::ceil(release_seconds(value(kRelease)) * rate_));
}

v::tresult Synth::setupProcessing(v::ProcessSetup& setup) {
    if (setup.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) || setup.maxSamplesPerBlock <= 0) {
        return v::kInvalidArgument;
    }
    rate_ = setup.sampleRate;
    voices_.set_rate(rate_);
    return v::kResultOk;
}

v::tresult Synth::setProcessing(v::TBool) { return v::kResultOk; }

void Synth::gather(v::ProcessData& data) {
    action_count_ = 0;
    auto add = [this](const Action& a) {
        if (action_count_ >= kMaxActions) return;
        // Insertion keeps equal offsets in arrival order.
        int i = action_count_++;
        while (i > 0 && actions_[i - 1].offset > a.offset) {
            actions_[i] = actions_[i - 1];
            --i;
        }
        actions_[i] = a;
    };
    if (v::IParameterChanges* changes = data.inputParameterChanges) {
        const v::int32 count = changes->getParameterCount();
        for (v::int32 q = 0; q < count; ++q) {
            v::IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr || param_index(queue->getParameterId()) < 0) continue;
            const v::int32 points = queue->getPointCount();
            for (v::int32 p = 0; p < points; ++p) {
                v::int32 offset = 0;
                v::ParamValue value = 0.0;
                double clamped = 0.0;
                if (queue->getPoint(p, offset, value) != v::kResultOk || !clamp_unit(value, clamped)) continue;
                add({offset, Action::kParam, 0, 0, 0.0, 0.0, queue->getParameterId(), clamped});
            }
        }
    }
    if (v::IEventList* events = data.inputEvents) {
        const v::int32 count = events->getEventCount();
        for (v::int32 e = 0; e < count; ++e) {
            v::Event event{};
            if (events->getEvent(e, event) != v::kResultOk || event.busIndex != 0) continue;
            if (event.type == v::Event::kNoteOnEvent) {
                const auto& on = event.noteOn;
                const bool silent = !(on.velocity > 0.0f);
                add({event.sampleOffset, silent ? Action::kNoteOff : Action::kNoteOn, on.channel, on.pitch,
                     std::fmin(1.0, static_cast<double>(on.velocity)), on.tuning, 0, 0.0});
            } else if (event.type == v::Event::kNoteOffEvent) {
                const auto& off = event.noteOff;
                add({event.sampleOffset, Action::kNoteOff, off.channel, off.pitch, 0.0, 0.0, 0, 0.0});
            }
        }
    }
}

void Synth::apply(const Action& a) {
    switch (a.kind) {
        case Action::kNoteOn: voices_.note_on(a.channel, a.pitch, a.velocity, a.tuning); break;
        case Action::kNoteOff: voices_.note_off(a.channel, a.pitch, release_seconds(value(kRelease))); break;
        case Action::kParam:
            values_[param_index(a.id)].store(a.value);
            if (a.id == kAllNotesOff) voices_.release_all(release_seconds(value(kRelease)));
            break;
    }
}

void Synth::render(float* left, float* right, int start, int n) {
    if (n <= 0) return;
    voices_.render(left, right, start, n, db_to_gain(volume_db(value(kVolume))), vibrato_semitones(value(kMod)),
                   bend_semitones(value(kBend)));
}

v::tresult Synth::process(v::ProcessData& data) {
    if (data.symbolicSampleSize != v::kSample32) return v::kResultFalse;
    gather(data);
    const int n = data.numSamples > 0 ? data.numSamples : 0;
    float* left = nullptr;
    float* right = nullptr;
    if (data.numOutputs >= 1 && data.outputs != nullptr && data.outputs[0].channelBuffers32 != nullptr) {
        v::AudioBusBuffers& out = data.outputs[0];
        if (out.numChannels >= 1) left = out.channelBuffers32[0];
        if (out.numChannels >= 2) right = out.channelBuffers32[1];
        for (v::int32 c = 2; c < out.numChannels; ++c) {
            if (out.channelBuffers32[c] != nullptr) std::memset(out.channelBuffers32[c], 0, sizeof(float) * n);
        }
        out.silenceFlags = 0;
    }
    int position = 0;
    for (int i = 0; i < action_count_; ++i) {
        const Action& a = actions_[i];
        int at = a.offset < 0 ? 0 : a.offset;
        if (at > n) at = n;
        if (at > position) {
            render(left, right, position, at - position);
            position = at;
        }
        apply(a);
    }
    render(left, right, position, n - position);
    return v::kResultOk;
}

// ---- IEditController -----------------------------------------------------------------

v::tresult Synth::setComponentState(v::IBStream* stream) { return setState(stream); }

v::int32 Synth::getParameterCount() { return kParamCount; }

v::tresult Synth::getParameterInfo(v::int32 index, v::ParameterInfo& info) {
    if (index < 0 || index >= kParamCount) return v::kInvalidArgument;
    fill_info(kParams[index], info);
    return v::kResultOk;
}

v::tresult Synth::getParamStringByValue(v::ParamID id, v::ParamValue normalized, v::String128 string) {
    if (string == nullptr || param_index(id) < 0 || !std::isfinite(normalized)) return v::kInvalidArgument;
    put_text(string, value_text(id, normalized));
    return v::kResultOk;
}

v::tresult Synth::getParamValueByString(v::ParamID id, v::TChar* string, v::ParamValue& normalized) {
    if (string == nullptr || param_index(id) < 0) return v::kInvalidArgument;
    double read = 0.0;
    if (!value_of_text(id, ascii_of(string), read)) return v::kResultFalse;
    normalized = read;
    return v::kResultOk;
}

v::ParamValue Synth::normalizedParamToPlain(v::ParamID id, v::ParamValue normalized) {
    return to_plain(id, normalized);
}

v::ParamValue Synth::plainParamToNormalized(v::ParamID id, v::ParamValue plain) { return to_normalized(id, plain); }

v::ParamValue Synth::getParamNormalized(v::ParamID id) { return param_index(id) < 0 ? 0.0 : value(id); }

v::tresult Synth::setParamNormalized(v::ParamID id, v::ParamValue normalized) {
    const int i = param_index(id);
    double clamped = 0.0;
    if (i < 0 || !clamp_unit(normalized, clamped)) return v::kInvalidArgument;
    values_[i].store(clamped);
    return v::kResultOk;
}

v::tresult Synth::setComponentHandler(v::IComponentHandler* handler) {
    handler_ = v::IPtr<v::IComponentHandler>::share(handler);
    return v::kResultOk;
}

v::IPlugView* Synth::createView(v::FIDString name) { return make_editor(*this, name); }

// ---- IMidiMapping --------------------------------------------------------------------

v::tresult Synth::getMidiControllerAssignment(v::int32 busIndex, v::int16 channel, v::CtrlNumber number,
                                              v::ParamID& id) {
    if (busIndex != 0 || channel < 0 || channel > 15) return v::kResultFalse;
    switch (number) {
        case v::kCtrlModWheel: id = kMod; return v::kResultOk;
        case v::kPitchBend: id = kBend; return v::kResultOk;
        case v::kCtrlAllNotesOff: id = kAllNotesOff; return v::kResultOk;
        default: return v::kResultFalse;
    }
}

}  // namespace korvel::plugins::synth
