#include "synth/synth_editor.h"

#include "synth/synth_processor.h"

namespace korvel::plugins::juce_synth {

SynthEditor::SynthEditor(SynthProcessor& processor) : AudioProcessorEditor(processor) {
  const std::array<std::pair<const char*, const char*>, 3> params = {
      {{kVolume, "Volume"}, {kAttack, "Attack"}, {kRelease, "Release"}}};
  for (std::size_t i = 0; i < knobs_.size(); ++i) {
    Knob& k = knobs_[i];
    k.slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    k.slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 18);
    k.label.setText(params[i].second, juce::dontSendNotification);
    k.label.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(k.slider);
    addAndMakeVisible(k.label);
    k.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        processor.tree(), params[i].first, k.slider);
  }
  setResizable(true, false);
  setResizeLimits(300, 160, 900, 480);
  setSize(360, 200);
}

SynthEditor::~SynthEditor() = default;

void SynthEditor::paint(juce::Graphics& g) {
  const auto area = getLocalBounds().toFloat();
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1d2b3a), area.getTopLeft(), juce::Colour(0xff4a7a8c),
                                         area.getBottomRight(), false));
  g.fillAll();
  g.setColour(juce::Colours::white);
  g.setFont(20.0f);
  g.drawText("JuceSynth", getLocalBounds().removeFromTop(36), juce::Justification::centred);
}

void SynthEditor::resized() {
  auto area = getLocalBounds().reduced(10);
  area.removeFromTop(30);
  const int width = area.getWidth() / static_cast<int>(knobs_.size());
  for (Knob& k : knobs_) {
    auto cell = area.removeFromLeft(width);
    k.label.setBounds(cell.removeFromTop(20));
    k.slider.setBounds(cell);
  }
}

}  // namespace korvel::plugins::juce_synth
