// What the DPF plug-ins share: a state of their own, a label, which is what makes DPF offer a CLAP
// host clap.state (DISTRHO_PLUGIN_WANT_STATE), and the on/off switch each has as a parameter.
#pragma once

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class LabelledPlugin : public Plugin {
 public:
  explicit LabelledPlugin(uint32_t parameters) : Plugin(parameters, 0, 1) {}

 protected:
  // A boolean parameter a host may automate, off by default.
  static void init_switch(Parameter& p, const char* name, const char* symbol) {
    p.hints = kParameterIsAutomatable | kParameterIsBoolean | kParameterIsInteger;
    p.name = name;
    p.symbol = symbol;
    p.ranges.min = 0.0f;
    p.ranges.max = 1.0f;
    p.ranges.def = 0.0f;
  }

  void initState(uint32_t, State& state) override {
    state.key = "label";
    state.label = "Label";
    state.defaultValue = "";
  }
  String getState(const char*) const override { return label_; }
  void setState(const char*, const char* value) override { label_ = value; }

 private:
  String label_;
};

END_NAMESPACE_DISTRHO
