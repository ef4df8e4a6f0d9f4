// Gain's edit controller: a class of its own, joined to the processor through
// connection points.
#pragma once

#include "gain/gain_model.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::gain {

class Controller final : public v::Object<v::IEditController, v::IConnectionPoint> {
public:
    static v::FUnknown* create();

    // IPluginBase
    v::tresult initialize(v::FUnknown* context) override;
    v::tresult terminate() override;

    // IEditController
    v::tresult setComponentState(v::IBStream* state) override;
    v::tresult setState(v::IBStream* state) override;
    v::tresult getState(v::IBStream* state) override;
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

    // IConnectionPoint
    v::tresult connect(v::IConnectionPoint* other) override;
    v::tresult disconnect(v::IConnectionPoint* other) override;
    v::tresult notify(v::IMessage* message) override;

    // The editor's size, kept in the controller's own state.
    v::uint32 editor_width() const { return editor_width_; }
    v::uint32 editor_height() const { return editor_height_; }

private:
    Controller();
    int index_of(v::ParamID id) const;

    v::IPtr<v::IHostApplication> host_;
    v::IPtr<v::IConnectionPoint> peer_;
    v::IPtr<v::IComponentHandler> handler_;
    double values_[kParamCount];
    v::uint32 editor_width_ = 400;
    v::uint32 editor_height_ = 240;
};

}  // namespace korvel::plugins::gain
