// JuceSynth's editor: a title, a shaded background and one rotary knob per parameter,
// attached to the processor's parameters.
#pragma once

#include <array>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel::plugins::juce_synth {

class SynthProcessor;

class SynthEditor final : public juce::AudioProcessorEditor {
 public:
  explicit SynthEditor(SynthProcessor& processor);
  ~SynthEditor() override;

  void paint(juce::Graphics& g) override;
  void resized() override;

 private:
  struct Knob {
    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
  };
  std::array<Knob, 3> knobs_;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SynthEditor)
};

}  // namespace korvel::plugins::juce_synth
