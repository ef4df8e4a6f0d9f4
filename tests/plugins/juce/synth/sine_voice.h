// One sine voice with an attack/release envelope, for JuceSynth.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel::plugins::juce_synth {

// Every note on every channel plays the one sound.
struct SineSound final : juce::SynthesiserSound {
  bool appliesToNote(int) override { return true; }
  bool appliesToChannel(int) override { return true; }
};

class SineVoice final : public juce::SynthesiserVoice {
 public:
  // A voice's level at full velocity, so that a held chord stays well below full scale.
  static constexpr float kLevel = 0.25f;

  void set_envelope(float attack_ms, float release_ms);

  bool canPlaySound(juce::SynthesiserSound* sound) override;
  void startNote(int note, float velocity, juce::SynthesiserSound*, int pitch_wheel) override;
  void stopNote(float velocity, bool allow_tail_off) override;
  void pitchWheelMoved(int) override {}
  void controllerMoved(int, int) override {}
  void renderNextBlock(juce::AudioBuffer<float>& out, int start, int frames) override;
  using SynthesiserVoice::renderNextBlock;

 private:
  juce::ADSR envelope_;
  double phase_ = 0.0;
  double step_ = 0.0;
  float level_ = 0.0f;
};

}  // namespace korvel::plugins::juce_synth
