// DpfGain: a stereo gain with a trim in dB and a mute switch, made with DPF, so that korvel's
// hosts are tried on CLAP and VST3 code that a framework, not korvel, wrote.
#include <cmath>

#include "labelled_plugin.h"

START_NAMESPACE_DISTRHO

namespace {

enum Param : uint32_t { kTrim, kMute, kParamCount };

}  // namespace

class DpfGain : public LabelledPlugin {
 public:
  DpfGain() : LabelledPlugin(kParamCount) {}

 protected:
  const char* getLabel() const override { return "DpfGain"; }
  const char* getDescription() const override { return "A stereo trim, for korvel's tests"; }
  const char* getMaker() const override { return "korvel tests"; }
  const char* getLicense() const override { return "ISC"; }
  uint32_t getVersion() const override { return d_version(1, 2, 3); }
  int64_t getUniqueId() const override { return d_cconst('D', 'g', 'a', 'i'); }

  void initParameter(uint32_t index, Parameter& p) override {
    p.hints = kParameterIsAutomatable;
    if (index == kTrim) {
      p.name = "Trim";
      p.symbol = "trim";
      p.unit = "dB";
      p.ranges.min = -24.0f;
      p.ranges.max = 12.0f;
      p.ranges.def = -6.0f;
    } else {
      init_switch(p, "Mute", "mute");
    }
  }

  float getParameterValue(uint32_t index) const override { return index == kTrim ? trim_db_ : (muted_ ? 1.0f : 0.0f); }

  void setParameterValue(uint32_t index, float value) override {
    if (index == kTrim) {
      trim_db_ = value;
      gain_ = std::pow(10.0f, value / 20.0f);
    } else {
      muted_ = value >= 0.5f;
    }
  }

  void run(const float** inputs, float** outputs, uint32_t frames) override {
    const float g = muted_ ? 0.0f : gain_;
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * g;
  }

 private:
  float trim_db_ = -6.0f;
  float gain_ = std::pow(10.0f, -6.0f / 20.0f);
  bool muted_ = false;
};

Plugin* createPlugin() { return new DpfGain(); }

END_NAMESPACE_DISTRHO
