// JuceGain: a stereo effect made with JUCE. Its parameters live in an
// AudioProcessorValueTreeState, its state is that tree as XML, and its editor is JUCE's
// generic one. The output depends only on the input and the parameters:
//   out = (1 - mix) * in + mix * f(g * in)
// with g the gain in dB and f the mode (Clean: as is, Invert: negated, Mono: the mean of
// both channels on both).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel::plugins::juce_gain {

// Parameter ids (JUCE hashes them into the VST3 ids) and ranges.
inline constexpr const char* kGain = "gain";  // -60..+12 dB, default 0 dB
inline constexpr const char* kMix = "mix";    // 0..100 %, default 100 %
inline constexpr const char* kMode = "mode";  // Clean, Invert, Mono
inline constexpr float kGainMinDb = -60.0f;
inline constexpr float kGainMaxDb = 12.0f;

class GainProcessor final : public juce::AudioProcessor {
 public:
  GainProcessor();

  void prepareToPlay(double rate, int block) override;
  void releaseResources() override {}
  bool isBusesLayoutSupported(const BusesLayout& layout) const override;
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  using AudioProcessor::processBlock;

  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override { return true; }

  const juce::String getName() const override { return "JuceGain"; }
  bool acceptsMidi() const override { return false; }
  bool producesMidi() const override { return false; }
  double getTailLengthSeconds() const override { return 0.0; }

  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return "Default"; }
  void changeProgramName(int, const juce::String&) override {}

  void getStateInformation(juce::MemoryBlock& out) override;
  void setStateInformation(const void* data, int size) override;

 private:
  juce::AudioProcessorValueTreeState tree_;
  std::atomic<float>* gain_db_ = nullptr;
  std::atomic<float>* mix_percent_ = nullptr;
  std::atomic<float>* mode_ = nullptr;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GainProcessor)
};

}  // namespace korvel::plugins::juce_gain
