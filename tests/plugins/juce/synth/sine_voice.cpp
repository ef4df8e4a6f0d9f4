#include "synth/sine_voice.h"

#include <cmath>

namespace korvel::plugins::juce_synth {

void SineVoice::set_envelope(float attack_ms, float release_ms) {
  juce::ADSR::Parameters p;
  p.attack = attack_ms / 1000.0f;
  p.decay = 0.0f;
  p.sustain = 1.0f;
  p.release = release_ms / 1000.0f;
  envelope_.setParameters(p);
}

bool SineVoice::canPlaySound(juce::SynthesiserSound* sound) {
  return dynamic_cast<SineSound*>(sound) != nullptr;
}

void SineVoice::startNote(int note, float velocity, juce::SynthesiserSound*, int) {
  phase_ = 0.0;
  step_ = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz(note) / getSampleRate();
  level_ = kLevel * velocity;
  envelope_.setSampleRate(getSampleRate());
  envelope_.noteOn();
}

void SineVoice::stopNote(float, bool allow_tail_off) {
  if (allow_tail_off) {
    envelope_.noteOff();
  } else {
    envelope_.reset();
    clearCurrentNote();
  }
}

void SineVoice::renderNextBlock(juce::AudioBuffer<float>& out, int start, int frames) {
  if (!isVoiceActive()) return;
  for (int i = start; i < start + frames; ++i) {
    const float v = static_cast<float>(std::sin(phase_)) * level_ * envelope_.getNextSample();
    for (int c = 0; c < out.getNumChannels(); ++c) out.addSample(c, i, v);
    phase_ += step_;
    if (phase_ >= juce::MathConstants<double>::twoPi) phase_ -= juce::MathConstants<double>::twoPi;
    if (!envelope_.isActive()) {
      clearCurrentNote();
      break;
    }
  }
}

}  // namespace korvel::plugins::juce_synth
