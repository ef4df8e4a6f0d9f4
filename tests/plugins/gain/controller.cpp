#include "gain/controller.h"

#include <cmath>
#include <cstring>

#include "common/buses.h"
#include "common/stream.h"
#include "gain/editor.h"

namespace korvel::plugins::gain {

namespace {

constexpr char kControllerTag[5] = "KGC1";
constexpr v::uint32 kControllerVersion = 1;

}  // namespace

v::FUnknown* Controller::create() { return (new Controller())->unknown(); }

Controller::Controller() {
    for (int i = 0; i < kParamCount; ++i) values_[i] = kParams[i].default_normalized;
}

int Controller::index_of(v::ParamID id) const {
    for (int i = 0; i < kParamCount; ++i) {
        if (kParams[i].id == id) return i;
    }
    return -1;
}

v::tresult Controller::initialize(v::FUnknown* context) {
    host_ = v::query<v::IHostApplication>(context);
    return v::kResultOk;
}

v::tresult Controller::terminate() {
    peer_.reset();
    handler_.reset();
    host_.reset();
    return v::kResultOk;
}

v::tresult Controller::setComponentState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    ComponentState state = default_state();
    if (!read_state(stream, state)) return v::kResultFalse;
    values_[index_of(kGain)] = state.gain;
    values_[index_of(kMix)] = state.mix;
    values_[index_of(kMode)] = state.mode;
    values_[index_of(kTrim)] = state.trim;
    return v::kResultOk;
}

v::tresult Controller::setState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    StateReader in(stream);
    in.expect_tag(kControllerTag);
    const v::uint32 version = in.u32();
    const v::uint32 width = in.u32();
    const v::uint32 height = in.u32();
    if (!in.ok() || version != kControllerVersion) return v::kResultFalse;
    editor_width_ = width;
    editor_height_ = height;
    return v::kResultOk;
}

v::tresult Controller::getState(v::IBStream* stream) {
    if (stream == nullptr) return v::kInvalidArgument;
    StateWriter out(stream);
    out.tag(kControllerTag);
    out.u32(kControllerVersion);
    out.u32(editor_width_);
    out.u32(editor_height_);
    return out.ok() ? v::kResultOk : v::kResultFalse;
}

v::int32 Controller::getParameterCount() { return kParamCount; }

v::tresult Controller::getParameterInfo(v::int32 index, v::ParameterInfo& info) {
    if (index < 0 || index >= kParamCount) return v::kInvalidArgument;
    fill_info(kParams[index], info);
    return v::kResultOk;
}

v::tresult Controller::getParamStringByValue(v::ParamID id, v::ParamValue value, v::String128 string) {
    if (string == nullptr || index_of(id) < 0 || !std::isfinite(value)) return v::kInvalidArgument;
    put_text(string, value_text(id, value));
    return v::kResultOk;
}

v::tresult Controller::getParamValueByString(v::ParamID id, v::TChar* string, v::ParamValue& value) {
    if (string == nullptr || index_of(id) < 0) return v::kInvalidArgument;
    double normalized = 0.0;
    if (!value_of_text(id, ascii_of(string), normalized)) return v::kResultFalse;
    value = normalized;
    return v::kResultOk;
}

v::ParamValue Controller::normalizedParamToPlain(v::ParamID id, v::ParamValue value) { return to_plain(id, value); }

v::ParamValue Controller::plainParamToNormalized(v::ParamID id, v::ParamValue plain) {
    return to_normalized(id, plain);
}

v::ParamValue Controller::getParamNormalized(v::ParamID id) {
    const int i = index_of(id);
    return i < 0 ? 0.0 : values_[i];
}

v::tresult Controller::setParamNormalized(v::ParamID id, v::ParamValue value) {
    const int i = index_of(id);
    double clamped = 0.0;
    if (i < 0 || !clamp_unit(value, clamped)) return v::kInvalidArgument;
    values_[i] = clamped;
    return v::kResultOk;
}

v::tresult Controller::setComponentHandler(v::IComponentHandler* handler) {
    handler_ = v::IPtr<v::IComponentHandler>::share(handler);
    return v::kResultOk;
}

v::IPlugView* Controller::createView(v::FIDString name) { return make_editor(*this, name); }

v::tresult Controller::connect(v::IConnectionPoint* other) {
    if (other == nullptr) return v::kInvalidArgument;
    if (peer_) return v::kResultFalse;
    peer_ = v::IPtr<v::IConnectionPoint>::share(other);
    if (auto message = host_message(host_.get(), kHelloMessage)) {
        if (v::IAttributeList* attributes = message->getAttributes()) attributes->setInt("version", 1);
        peer_->notify(message.get());
    }
    return v::kResultOk;
}

v::tresult Controller::disconnect(v::IConnectionPoint* other) {
    if (other == nullptr || other != peer_.get()) return v::kInvalidArgument;
    peer_.reset();
    return v::kResultOk;
}

v::tresult Controller::notify(v::IMessage* message) {
    if (message == nullptr) return v::kInvalidArgument;
    if (std::strcmp(message_id(message), kReadyMessage) != 0) return v::kResultFalse;
    values_[index_of(kConnected)] = 1.0;
    double meter = 0.0;
    if (v::IAttributeList* attributes = message->getAttributes()) {
        if (attributes->getFloat("meter", meter) == v::kResultOk && std::isfinite(meter)) {
            values_[index_of(kMeter)] = meter < 0.0 ? 0.0 : (meter > 1.0 ? 1.0 : meter);
        }
    }
    return v::kResultOk;
}

}  // namespace korvel::plugins::gain
