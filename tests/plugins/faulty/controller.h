// Faulty's edit controller, a class of its own (no connection points).
#pragma once

#include "faulty/faulty_model.h"
#include "faulty/mode.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins::faulty {

class Controller final : public v::Object<v::IEditController> {
public:
    // Nothing in the mode "no-controller".
    static v::FUnknown* create();

    v::tresult initialize(v::FUnknown* context) override;
    v::tresult terminate() override;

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

    // The mode this controller was made with (its editor misbehaves by it).
    const Mode& mode() const { return mode_; }

private:
    Controller(Mode mode, int instance) : mode_(mode), instance_(instance) {}

    const Mode mode_;
    const int instance_;  // which controller of the module this is, from 1
    double trim_ = kParams[0].default_normalized;
    double bypass_ = 0.0;  // the bypass modes' switch
    v::IPtr<v::IComponentHandler> handler_;
};

}  // namespace korvel::plugins::faulty
