#include "faulty/controller.h"

#include <cmath>

#include "faulty/editor.h"

namespace korvel::plugins::faulty {

v::FUnknown* Controller::create() {
    const Mode mode = mode_from_environment();
    if (mode.kind == Kind::no_controller) return nullptr;
    return (new Controller(mode))->unknown();
}

v::tresult Controller::initialize(v::FUnknown*) { return v::kResultOk; }

v::tresult Controller::terminate() {
    handler_.reset();
    return v::kResultOk;
}

v::tresult Controller::setComponentState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    if (mode_.kind == Kind::state_loss) return v::kResultOk;
    return read_state(stream, trim_) ? v::kResultOk : v::kResultFalse;
}

// The controller keeps nothing of its own: its state is empty.
v::tresult Controller::setState(v::IBStream* stream) { return stream == nullptr ? v::kInvalidArgument : v::kResultOk; }

v::tresult Controller::getState(v::IBStream* stream) { return stream == nullptr ? v::kInvalidArgument : v::kResultOk; }

v::int32 Controller::getParameterCount() { return kParamCount; }

v::tresult Controller::getParameterInfo(v::int32 index, v::ParameterInfo& info) {
    if (index < 0 || index >= kParamCount) return v::kInvalidArgument;
    fill_info(kParams[index], info);
    return v::kResultOk;
}

v::tresult Controller::getParamStringByValue(v::ParamID id, v::ParamValue value, v::String128 string) {
    if (string == nullptr || id != kTrim || !std::isfinite(value)) return v::kInvalidArgument;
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

v::ParamValue Controller::getParamNormalized(v::ParamID id) { return id == kTrim ? trim_ : 0.0; }

v::tresult Controller::setParamNormalized(v::ParamID id, v::ParamValue value) {
    double clamped = 0.0;
    if (id != kTrim || !clamp_unit(value, clamped)) return v::kInvalidArgument;
    trim_ = clamped;
    return v::kResultOk;
}

v::tresult Controller::setComponentHandler(v::IComponentHandler* handler) {
    handler_ = v::IPtr<v::IComponentHandler>::share(handler);
    return v::kResultOk;
}

v::IPlugView* Controller::createView(v::FIDString name) { return make_editor(*this, name); }

}  // namespace korvel::plugins::faulty
