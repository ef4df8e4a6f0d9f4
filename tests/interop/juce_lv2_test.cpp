// The JUCE plug-ins as JUCE builds them for LV2 (tests/plugins/juce), through korvel's LV2 host: the
// Turtle JUCE's helper wrote loads, JuceGain passes its input at its 0 dB default and keeps its
// state, and a note makes JuceSynth sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/lv2/adapter.h"

namespace korvel::host::lv2 {
namespace {

namespace fs = std::filesystem;

// Gives null after recording the failure, so callers check the pointer before using it. The checks
// are EXPECT because gtest's ASSERT macros return without a value, which a function returning a
// pointer cannot do.
std::unique_ptr<Plugin> make_juce(const std::string& bundle, const std::string& uri) {
  auto module = load_bundle(fs::path(KORVEL_FIXTURES) / bundle);
  EXPECT_TRUE(module.ok()) << module.message();
  if (!module) return nullptr;
  auto plugin = (*module)->create(uri);
  EXPECT_TRUE(plugin.ok()) << plugin.message();
  return plugin ? std::move(*plugin) : nullptr;
}

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float x : samples) p = std::max(p, std::fabs(x));
  return p;
}

TEST(JuceLv2, JuceGainPassesItsInputAndKeepsItsState) {
  auto gain = make_juce("JuceGain.lv2", "https://korvel.dev/plugins/juce-gain");
  ASSERT_TRUE(gain);
  EXPECT_FALSE(gain->parameters().empty());
  auto processor = gain->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const std::vector<float> in(512, 0.25f);
  std::vector<float> left(512), right(512);
  // Each block overwrites the same buffers, so the check below reads sample 300 of the fourth
  // block, 3 x 512 + 300 = 1836 samples after the start.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE((*processor)->process(in, in, left, right, 512, {}, Transport{}));
  EXPECT_NEAR(left[300], 0.25f, 1e-3);  // Gain 0 dB, Mix 100 %, Clean
  auto state = gain->state();
  ASSERT_TRUE(state.ok()) << state.message();
  // The blob goes to a second instance while the first still exists; what is checked is that it is
  // accepted.
  auto other = make_juce("JuceGain.lv2", "https://korvel.dev/plugins/juce-gain");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->set_state(*state).ok());
}

TEST(JuceLv2, ANoteMakesJuceSynthSound) {
  auto synth = make_juce("JuceSynth.lv2", "https://korvel.dev/plugins/juce-synth");
  ASSERT_TRUE(synth);
  EXPECT_TRUE(synth->has_event_input());
  auto processor = synth->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const std::vector<float> in(512, 0.0f);
  std::vector<float> left(512), right(512);
  // A block without events must be exactly silent, so that sound in the later blocks can only come
  // from the note.
  ASSERT_TRUE((*processor)->process(in, in, left, right, 512, {}, Transport{}));
  EXPECT_EQ(peak(left), 0.0f);
  const MidiEvent note[] = {MidiEvent::note_on(0, 69, 100, 0)};
  float loudest = 0;
  // The note goes in with the first block only and is held through all four, 2048 samples or about
  // 43 ms. Keeping the loudest peak means it does not matter in which block the attack ends.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE((*processor)->process(in, in, left, right, 512, i == 0 ? std::span<const MidiEvent>(note) : std::span<const MidiEvent>(),
                                      Transport{}));
    loudest = std::max(loudest, peak(left));
  }
  EXPECT_GT(loudest, 0.01f);
}

}  // namespace
}  // namespace korvel::host::lv2
