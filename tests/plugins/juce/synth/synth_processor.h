// JuceSynth: an instrument made with JUCE. It needs MIDI input, has no audio input and
// one stereo output, plays a sine voice per held note (eight voices) through an
// attack/release envelope, and has a small editor of its own. Parameters live in an
// AudioProcessorValueTreeState, whose XML is the state.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel::plugins::juce_synth {

inline constexpr const char* kVolume = "volume";    // -60..0 dB, default -12 dB
inline constexpr const char* kAttack = "attack";    // 1..500 ms, default 5 ms
inline constexpr const char* kRelease = "release";  // 1..2000 ms, default 50 ms
inline constexpr int kVoices = 8;

class SynthProcessor final : public juce::AudioProcessor {
 public:
  SynthProcessor();

  void prepareToPlay(double rate, int block) override;
  void releaseResources() override {}
  bool isBusesLayoutSupported(const BusesLayout& layout) const override;
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  using AudioProcessor::processBlock;

  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override { return true; }

  const juce::String getName() const override { return "JuceSynth"; }
  bool acceptsMidi() const override { return true; }
  bool producesMidi() const override { return false; }
  double getTailLengthSeconds() const override { return 2.0; }

  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return "Default"; }
  void changeProgramName(int, const juce::String&) override {}

  void getStateInformation(juce::MemoryBlock& out) override;
  void setStateInformation(const void* data, int size) override;

  juce::AudioProcessorValueTreeState& tree() { return tree_; }

 private:
  juce::AudioProcessorValueTreeState tree_;
  std::atomic<float>* volume_db_ = nullptr;
  std::atomic<float>* attack_ms_ = nullptr;
  std::atomic<float>* release_ms_ = nullptr;
  juce::Synthesiser synth_;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SynthProcessor)
};

}  // namespace korvel::plugins::juce_synth
