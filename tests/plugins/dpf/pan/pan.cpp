// DpfPan: a stereo balance with a switch that swaps the channels, made with DPF and with an
// editor of its own (pan_ui.cpp), so that korvel's CLAP and VST3 editor paths meet an editor a
// framework wrote.
#include "labelled_plugin.h"
#include "pan.h"

START_NAMESPACE_DISTRHO

class DpfPan : public LabelledPlugin {
 public:
  DpfPan() : LabelledPlugin(dpf_pan::kParamCount) {}

 protected:
  const char* getLabel() const override { return "DpfPan"; }
  const char* getDescription() const override { return "A stereo balance with an editor, for korvel's tests"; }
  const char* getMaker() const override { return "korvel tests"; }
  const char* getLicense() const override { return "ISC"; }
  uint32_t getVersion() const override { return d_version(1, 0, 0); }
  int64_t getUniqueId() const override { return d_cconst('D', 'p', 'a', 'n'); }

  void initParameter(uint32_t index, Parameter& p) override {
    p.hints = kParameterIsAutomatable;
    if (index == dpf_pan::kBalance) {
      p.name = "Balance";
      p.symbol = "balance";
      p.unit = "%";
      p.ranges.min = -100.0f;
      p.ranges.max = 100.0f;
      p.ranges.def = 0.0f;
    } else {
      init_switch(p, "Swap", "swap");
    }
  }

  float getParameterValue(uint32_t index) const override {
    return index == dpf_pan::kBalance ? balance_ : (swapped_ ? 1.0f : 0.0f);
  }

  void setParameterValue(uint32_t index, float value) override {
    if (index == dpf_pan::kBalance)
      balance_ = value;
    else
      swapped_ = value >= 0.5f;
  }

  void run(const float** inputs, float** outputs, uint32_t frames) override {
    const float left = dpf_pan::left_gain(balance_);
    const float right = dpf_pan::right_gain(balance_);
    const float* from_left = swapped_ ? inputs[1] : inputs[0];
    const float* from_right = swapped_ ? inputs[0] : inputs[1];
    // The wrapper may hand over an output that is its input: read both before writing either.
    for (uint32_t i = 0; i < frames; ++i) {
      const float l = from_left[i], r = from_right[i];
      outputs[0][i] = l * left;
      outputs[1][i] = r * right;
    }
  }

 private:
  float balance_ = 0.0f;
  bool swapped_ = false;
};

Plugin* createPlugin() { return new DpfPan(); }

END_NAMESPACE_DISTRHO
