#include "synth/synth_processor.h"

#include "synth/sine_voice.h"
#include "synth/synth_editor.h"

namespace korvel::plugins::juce_synth {

namespace {

juce::AudioProcessorValueTreeState::ParameterLayout layout() {
  using juce::AudioParameterFloat;
  using juce::AudioParameterFloatAttributes;
  using juce::NormalisableRange;
  using juce::ParameterID;

  juce::AudioProcessorValueTreeState::ParameterLayout params;
  params.add(std::make_unique<AudioParameterFloat>(ParameterID{kVolume, 1}, "Volume",
                                                   NormalisableRange<float>(-60.0f, 0.0f), -12.0f,
                                                   AudioParameterFloatAttributes().withLabel("dB")));
  params.add(std::make_unique<AudioParameterFloat>(ParameterID{kAttack, 1}, "Attack",
                                                   NormalisableRange<float>(1.0f, 500.0f), 5.0f,
                                                   AudioParameterFloatAttributes().withLabel("ms")));
  params.add(std::make_unique<AudioParameterFloat>(ParameterID{kRelease, 1}, "Release",
                                                   NormalisableRange<float>(1.0f, 2000.0f), 50.0f,
                                                   AudioParameterFloatAttributes().withLabel("ms")));
  return params;
}

}  // namespace

SynthProcessor::SynthProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      tree_(*this, nullptr, "JuceSynth", layout()) {
  volume_db_ = tree_.getRawParameterValue(kVolume);
  attack_ms_ = tree_.getRawParameterValue(kAttack);
  release_ms_ = tree_.getRawParameterValue(kRelease);
  for (int i = 0; i < kVoices; ++i) synth_.addVoice(new SineVoice());
  synth_.addSound(new SineSound());
}

void SynthProcessor::prepareToPlay(double rate, int) {
  synth_.setCurrentPlaybackSampleRate(rate);
  synth_.allNotesOff(0, false);
}

bool SynthProcessor::isBusesLayoutSupported(const BusesLayout& layout) const {
  const auto out = layout.getMainOutputChannelSet();
  return layout.getMainInputChannelSet().isDisabled() &&
         (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

void SynthProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  juce::ScopedNoDenormals no_denormals;
  for (int i = 0; i < synth_.getNumVoices(); ++i)
    if (auto* voice = dynamic_cast<SineVoice*>(synth_.getVoice(i)))
      voice->set_envelope(attack_ms_->load(), release_ms_->load());
  buffer.clear();
  synth_.renderNextBlock(buffer, midi, 0, buffer.getNumSamples());
  buffer.applyGain(juce::Decibels::decibelsToGain(volume_db_->load(), -1000.0f));
}

juce::AudioProcessorEditor* SynthProcessor::createEditor() { return new SynthEditor(*this); }

void SynthProcessor::getStateInformation(juce::MemoryBlock& out) {
  if (auto xml = tree_.copyState().createXml()) copyXmlToBinary(*xml, out);
}

void SynthProcessor::setStateInformation(const void* data, int size) {
  if (auto xml = getXmlFromBinary(data, size))
    if (xml->hasTagName(tree_.state.getType())) tree_.replaceState(juce::ValueTree::fromXml(*xml));
}

}  // namespace korvel::plugins::juce_synth

// The factory function JUCE's plug-in wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
  return new korvel::plugins::juce_synth::SynthProcessor();
}
