#include "faulty/controller.h"

#include <atomic>
#include <cmath>

#include "faulty/editor.h"
#include "faulty/host_handler.h"

namespace korvel::plugins::faulty {

namespace {

// Controllers made by this module so far: the Instance parameter reads it.
std::atomic<int> controllers_made{0};

bool has_instance_param(const Mode& mode) { return mode.kind == Kind::read_only_param; }
bool has_bypass_param(const Mode& mode) { return mode.kind == Kind::bypass_undelayed || mode.kind == Kind::bypass_clicks; }

}  // namespace

v::FUnknown* Controller::create() {
    const Mode mode = mode_from_environment();
    if (mode.kind == Kind::no_controller) return nullptr;
    return (new Controller(mode, ++controllers_made))->unknown();
}

v::tresult Controller::initialize(v::FUnknown*) { return v::kResultOk; }

v::tresult Controller::terminate() {
    handler_.reset();
    return v::kResultOk;
}

v::tresult Controller::setComponentState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    if (mode_.kind == Kind::state_loss) return v::kResultOk;
    if (mode_.kind == Kind::short_read) return read_state_in_one_read(stream, trim_) ? v::kResultOk : v::kResultFalse;
    if (mode_.kind == Kind::whole_reads) return read_state_in_whole_reads(stream, trim_) ? v::kResultOk : v::kResultFalse;
    return read_state(stream, trim_) ? v::kResultOk : v::kResultFalse;
}

// The controller keeps nothing of its own: its state is empty.
v::tresult Controller::setState(v::IBStream* stream) { return stream == nullptr ? v::kInvalidArgument : v::kResultOk; }

v::tresult Controller::getState(v::IBStream* stream) { return stream == nullptr ? v::kInvalidArgument : v::kResultOk; }

v::int32 Controller::getParameterCount() {
    if (mode_.kind == Kind::no_params) return 0;
    return kParamCount + (has_instance_param(mode_) || has_bypass_param(mode_) ? 1 : 0);
}

v::tresult Controller::getParameterInfo(v::int32 index, v::ParameterInfo& info) {
    if (index == kParamCount && has_instance_param(mode_)) {
        fill_info(kInstanceParam, info);
        return v::kResultOk;
    }
    if (index == kParamCount && has_bypass_param(mode_)) {
        fill_info(kBypassParam, info);
        return v::kResultOk;
    }
    if (index < 0 || index >= kParamCount || mode_.kind == Kind::no_params) return v::kInvalidArgument;
    fill_info(kParams[index], info);
    return v::kResultOk;
}

v::tresult Controller::getParamStringByValue(v::ParamID id, v::ParamValue value, v::String128 string) {
    if (string == nullptr || !std::isfinite(value)) return v::kInvalidArgument;
    if (id == kInstance && has_instance_param(mode_)) {
        put_text(string, instance_text(instance_));
        return v::kResultOk;
    }
    if (id == kBypass && has_bypass_param(mode_)) {
        put_text(string, value >= 0.5 ? "On" : "Off");
        return v::kResultOk;
    }
    if (id != kTrim) return v::kInvalidArgument;
    put_text(string, value_text(value));
    return v::kResultOk;
}

v::tresult Controller::getParamValueByString(v::ParamID id, v::TChar* string, v::ParamValue& value) {
    if (string == nullptr || id != kTrim) return v::kInvalidArgument;
    double read = 0.0;
    if (!value_of_text(ascii_of(string), read)) return v::kResultFalse;
    value = read;
    return v::kResultOk;
}

v::ParamValue Controller::normalizedParamToPlain(v::ParamID id, v::ParamValue value) {
    return id == kTrim ? to_plain(value) : value;
}

v::ParamValue Controller::plainParamToNormalized(v::ParamID id, v::ParamValue plain) {
    return id == kTrim ? to_normalized(plain) : plain;
}

v::ParamValue Controller::getParamNormalized(v::ParamID id) {
    if (id == kInstance && has_instance_param(mode_)) return instance_normalized(instance_);
    if (id == kBypass && has_bypass_param(mode_)) return bypass_;
    return id == kTrim ? trim_ : 0.0;
}

v::tresult Controller::setParamNormalized(v::ParamID id, v::ParamValue value) {
    double clamped = 0.0;
    if (id == kBypass && has_bypass_param(mode_) && clamp_unit(value, clamped)) {
        bypass_ = clamped >= 0.5 ? 1.0 : 0.0;
        return v::kResultOk;
    }
    if (id != kTrim || !clamp_unit(value, clamped)) return v::kInvalidArgument;
    // "latency-by-trim": a trim that moves the latency is told to the host, which re-activates the
    // processor and reads the new one.
    const bool moves = mode_.kind == Kind::latency_by_trim && latency_of_trim(clamped) != latency_of_trim(trim_);
    trim_ = clamped;
    if (moves && handler_) handler_->restartComponent(v::kLatencyChanged);
    return v::kResultOk;
}

v::tresult Controller::setComponentHandler(v::IComponentHandler* handler) {
    handler_ = v::IPtr<v::IComponentHandler>::share(handler);
    if (mode_.kind == Kind::restart_in_process) keep_host_handler(handler);
    return v::kResultOk;
}

v::IPlugView* Controller::createView(v::FIDString name) { return make_editor(*this, name); }

}  // namespace korvel::plugins::faulty
