// Audio through the JUCE plug-ins with korvel's block path: parameter changes reach the
// processor at the next block, notes play at their pitch and stop, mapped controllers
// arrive as MIDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/vst3/proc.h"
#include "interop/juce_support.h"

namespace korvel::interop {
namespace {

constexpr double kRate = 48000;
constexpr std::size_t kBlock = 512;

// Sets a parameter, found by title, to a normalised value.
void set(host::vst3::Instance& instance, const char* title, double value) {
  const auto p = param_titled(instance.parameters(), title);
  ASSERT_TRUE(p) << title;
  instance.set_normalized(p->id, value);
}

// --- JuceGain: out = (1 - mix) in + mix f(g in)

struct GainCase {
  const char* name;
  std::vector<std::pair<const char*, double>> settings;  // title, normalised value
  std::function<std::pair<float, float>(float l, float r)> expected;
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class GainProcessing : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainProcessing, TheOutputFollowsTheParametersFromTheNextBlockOn) {
  const GainCase& c = GetParam();
  auto gain = make_juce("JuceGain");
  ASSERT_TRUE(gain);
  auto proc = gain->start(kRate);
  ASSERT_TRUE(proc) << proc.message();

  // Different signals on the two sides, so that Mono shows.
  Audio in = sine(440, 0.5f, kRate, 4 * kBlock);
  const Audio other = sine(1000, 0.25f, kRate, 4 * kBlock);
  in.right = other.right;

  // At the defaults the input comes through as it is.
  auto plain = run(**proc, in, kBlock);
  ASSERT_TRUE(plain);
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    ASSERT_NEAR(plain->left[i], in.left[i], 1e-6) << i;
    ASSERT_NEAR(plain->right[i], in.right[i], 1e-6) << i;
  }

  for (const auto& [title, value] : c.settings) set(*gain, title, value);
  auto changed = run(**proc, in, kBlock);
  ASSERT_TRUE(changed);
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto [l, r] = c.expected(in.left[i], in.right[i]);
    ASSERT_NEAR(changed->left[i], l, 1e-5) << i;
    ASSERT_NEAR(changed->right[i], r, 1e-5) << i;
  }
}

const float kMinus6 = std::pow(10.0f, -6.0f / 20.0f);

INSTANTIATE_TEST_SUITE_P(
    Juce, GainProcessing,
    ::testing::Values(
        // -60..+12 dB: 0.75 is -6 dB.
        GainCase{"GainMinus6", {{"Gain", 0.75}}, [](float l, float r) { return std::pair{kMinus6 * l, kMinus6 * r}; }},
        GainCase{"Invert", {{"Mode", 0.5}}, [](float l, float r) { return std::pair{-l, -r}; }},
        GainCase{"Mono", {{"Mode", 1.0}}, [](float l, float r) { return std::pair{(l + r) / 2, (l + r) / 2}; }},
        GainCase{"DryIgnoresTheGain", {{"Gain", 0.0}, {"Mix", 0.0}}, [](float l, float r) { return std::pair{l, r}; }},
        GainCase{"HalfMixInverted",
                 {{"Mix", 0.5}, {"Mode", 0.5}},
                 [](float, float) { return std::pair{0.0f, 0.0f}; }},
        // JUCE's own bypass: the input comes through whatever the other parameters say.
        GainCase{"Bypassed", {{"Gain", 0.0}, {"Bypass", 1.0}}, [](float l, float r) { return std::pair{l, r}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GainProcessing, RunsAgainAfterARestartAtAnotherRate) {
  auto gain = make_juce("JuceGain");
  ASSERT_TRUE(gain);
  auto proc = gain->start(44100);
  ASSERT_TRUE(proc) << proc.message();
  set(*gain, "Gain", 0.75);
  const Audio in = sine(440, 0.5f, 44100, 2 * kBlock);
  ASSERT_TRUE(run(**proc, in, kBlock));

  const Status restarted = gain->restart(**proc, 96000);
  ASSERT_TRUE(restarted) << restarted.message();
  auto out = run(**proc, sine(440, 0.5f, 96000, 2 * kBlock), 1024);
  ASSERT_TRUE(out);
  EXPECT_NEAR(peak(*out), 0.5f * kMinus6, 1e-3f);
}

// --- JuceSynth: a sine voice per note at velocity x 0.25, then the volume (-12 dB)

constexpr float kVoiceAtFullVelocity = 0.25f;
const float kMinus12 = std::pow(10.0f, -12.0f / 20.0f);

std::unique_ptr<host::vst3::Instance> started_synth(std::unique_ptr<host::vst3::Proc>& proc) {
  auto synth = make_juce("JuceSynth");
  if (!synth) return nullptr;
  auto started = synth->start(kRate);
  if (!started) {
    ADD_FAILURE() << started.message();
    return nullptr;
  }
  proc = std::move(*started);
  return synth;
}

TEST(SynthProcessing, SilentWithoutNotesThenANoteAtItsPitchAndLevelThenSilentAfterItsRelease) {
  std::unique_ptr<host::vst3::Proc> proc;
  auto synth = started_synth(proc);
  ASSERT_TRUE(synth);

  auto quiet = run_silence(*proc, kRate, kBlock);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(peak(*quiet), 0.0f);

  const host::MidiEvent on[] = {host::MidiEvent::note_on(0, 69, 127, 100)};
  auto note = run_silence(*proc, kRate, kBlock, on);
  ASSERT_TRUE(note);
  // Nothing before the event's offset; then A4 after the 5 ms attack.
  EXPECT_EQ(peak(Audio{{note->left.begin(), note->left.begin() + 100}, {note->right.begin(), note->right.begin() + 100}}),
            0.0f);
  EXPECT_NEAR(rising_crossings_per_second(*note, kRate, 4800), 440.0, 2.0);
  EXPECT_NEAR(peak(*note, 4800), kVoiceAtFullVelocity * kMinus12, 1e-3f);
  EXPECT_EQ(note->left, note->right);

  const host::MidiEvent off[] = {host::MidiEvent::note_off(0, 69)};
  auto released = run_silence(*proc, kRate / 2, kBlock, off);
  ASSERT_TRUE(released);
  // 50 ms of release, then nothing.
  EXPECT_EQ(peak(*released, 4800), 0.0f);
  EXPECT_TRUE(std::all_of(proc->held_notes().begin(), proc->held_notes().end(), [](const auto& b) { return b.none(); }));
}

TEST(SynthProcessing, TheVolumeAndReleaseParametersChangeWhatIsHeard) {
  std::unique_ptr<host::vst3::Proc> proc;
  auto synth = started_synth(proc);
  ASSERT_TRUE(synth);
  set(*synth, "Volume", 1.0);   // 0 dB
  set(*synth, "Release", 1.0);  // 2 s
  const host::MidiEvent on[] = {host::MidiEvent::note_on(0, 60, 127)};
  auto note = run_silence(*proc, kRate / 2, kBlock, on);
  ASSERT_TRUE(note);
  EXPECT_NEAR(peak(*note, 4800), kVoiceAtFullVelocity, 1e-3f);

  const host::MidiEvent off[] = {host::MidiEvent::note_off(0, 60)};
  auto tail = run_silence(*proc, kRate / 2, kBlock, off);
  ASSERT_TRUE(tail);
  // Half a second into a two-second release it still sounds.
  EXPECT_GT(peak(*tail, static_cast<std::size_t>(kRate / 2) - 4800), 0.05f);
}

struct Stop {
  const char* name;
  host::MidiEvent event;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class SynthStops : public ::testing::TestWithParam<Stop> {};

// korvel's all-notes-off sends a note-off for every held note; a controller 123 goes
// through the MIDI mapping to JUCE's controller parameter, which JUCE turns back into MIDI.
TEST_P(SynthStops, AHeldChordStops) {
  std::unique_ptr<host::vst3::Proc> proc;
  auto synth = started_synth(proc);
  ASSERT_TRUE(synth);
  const host::MidiEvent chord[] = {host::MidiEvent::note_on(0, 48, 100), host::MidiEvent::note_on(0, 60, 100),
                                   host::MidiEvent::note_on(0, 64, 100), host::MidiEvent::note_on(0, 67, 100)};
  auto held = run_silence(*proc, kRate / 2, kBlock, chord);
  ASSERT_TRUE(held);
  EXPECT_GT(peak(*held, 4800), 0.05f);

  const host::MidiEvent stop[] = {GetParam().event};
  auto after = run_silence(*proc, kRate / 2, kBlock, stop);
  ASSERT_TRUE(after);
  EXPECT_EQ(peak(*after, 4800), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Juce, SynthStops,
                         ::testing::Values(Stop{"AllNotesOff", host::MidiEvent::all_notes_off()},
                                           Stop{"Controller123", host::MidiEvent::controller(0, 123, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel::interop
