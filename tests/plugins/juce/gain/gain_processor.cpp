#include "gain/gain_processor.h"

#include <cmath>

namespace korvel::plugins::juce_gain {

namespace {

juce::AudioProcessorValueTreeState::ParameterLayout layout() {
  using juce::AudioParameterChoice;
  using juce::AudioParameterFloat;
  using juce::AudioParameterFloatAttributes;
  using juce::NormalisableRange;
  using juce::ParameterID;

  juce::AudioProcessorValueTreeState::ParameterLayout params;
  params.add(std::make_unique<AudioParameterFloat>(
      ParameterID{kGain, 1}, "Gain", NormalisableRange<float>(kGainMinDb, kGainMaxDb), 0.0f,
      AudioParameterFloatAttributes().withLabel("dB").withStringFromValueFunction(
          [](float v, int) { return juce::String(v, 2) + " dB"; })));
  params.add(std::make_unique<AudioParameterFloat>(
      ParameterID{kMix, 1}, "Mix", NormalisableRange<float>(0.0f, 100.0f), 100.0f,
      AudioParameterFloatAttributes().withLabel("%")));
  params.add(std::make_unique<AudioParameterChoice>(ParameterID{kMode, 1}, "Mode",
                                                    juce::StringArray{"Clean", "Invert", "Mono"}, 0));
  return params;
}

}  // namespace

GainProcessor::GainProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      tree_(*this, nullptr, "JuceGain", layout()) {
  gain_db_ = tree_.getRawParameterValue(kGain);
  mix_percent_ = tree_.getRawParameterValue(kMix);
  mode_ = tree_.getRawParameterValue(kMode);
}

void GainProcessor::prepareToPlay(double, int) {}

bool GainProcessor::isBusesLayoutSupported(const BusesLayout& layout) const {
  const auto in = layout.getMainInputChannelSet();
  const auto out = layout.getMainOutputChannelSet();
  return in == out && (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

void GainProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
  juce::ScopedNoDenormals no_denormals;
  const float g = juce::Decibels::decibelsToGain(gain_db_->load(), -1000.0f);
  const float mix = mix_percent_->load() / 100.0f;
  const int mode = static_cast<int>(std::lround(mode_->load()));
  const int channels = buffer.getNumChannels();
  const int frames = buffer.getNumSamples();

  for (int i = 0; i < frames; ++i) {
    float mean = 0.0f;
    for (int c = 0; c < channels; ++c) mean += buffer.getSample(c, i);
    if (channels > 0) mean /= static_cast<float>(channels);
    for (int c = 0; c < channels; ++c) {
      const float dry = buffer.getSample(c, i);
      float wet = g * dry;
      if (mode == 1) wet = -wet;
      if (mode == 2) wet = g * mean;
      buffer.setSample(c, i, (1.0f - mix) * dry + mix * wet);
    }
  }
}

juce::AudioProcessorEditor* GainProcessor::createEditor() {
  return new juce::GenericAudioProcessorEditor(*this);
}

void GainProcessor::getStateInformation(juce::MemoryBlock& out) {
  if (auto xml = tree_.copyState().createXml()) copyXmlToBinary(*xml, out);
}

void GainProcessor::setStateInformation(const void* data, int size) {
  if (auto xml = getXmlFromBinary(data, size))
    if (xml->hasTagName(tree_.state.getType())) tree_.replaceState(juce::ValueTree::fromXml(*xml));
}

}  // namespace korvel::plugins::juce_gain

// The factory function JUCE's plug-in wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
  return new korvel::plugins::juce_gain::GainProcessor();
}
