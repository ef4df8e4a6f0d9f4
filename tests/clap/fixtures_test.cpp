// korvel's own CLAP plug-ins beyond Gain, as a host meets them: Synth.clap plays its notes and
// keeps the VST3 Synth's parameters and state; Multi.clap lists twelve plug-ins, each Gain;
// Faulty.clap misbehaves as FAULTY_MODE says.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <set>
#include <thread>

#include "editor/display.h"
#include "host/callback_threads.h"
#include "host/clap/instance.h"
#include "host/clap/proc.h"

namespace korvel::host {
using namespace ::korvel::host::clap;
namespace {

namespace fs = std::filesystem;

std::unique_ptr<ClapInstance> make(const char* file, const std::string& id) {
  auto module = load_clap(fs::path(KORVEL_FIXTURES) / file);
  EXPECT_TRUE(module.ok()) << module.message();
  if (!module) return nullptr;
  auto instance = ClapInstance::create(*module, id);
  EXPECT_TRUE(instance.ok()) << instance.message();
  return instance ? std::move(*instance) : nullptr;
}

// The peak of `blocks` blocks of 256 samples with `events` in the first, and the samples.
struct Played {
  float peak = 0;
  std::vector<float> left;
};
Played play(ClapInstance& instance, std::span<const MidiEvent> events, int blocks, std::span<const float> input = {}) {
  Played played;
  auto proc = instance.activate(48000, 256);
  EXPECT_TRUE(proc.ok()) << proc.message();
  if (!proc) return played;
  std::vector<float> in(256, 0.0f), out_l(256), out_r(256);
  if (!input.empty()) std::copy(input.begin(), input.end(), in.begin());
  std::thread([&] {
    ASSERT_TRUE((*proc)->start().ok());
    for (int b = 0; b < blocks; ++b) {
      EXPECT_TRUE((*proc)->process(in, in, out_l, out_r, 256, b == 0 ? events : std::span<const MidiEvent>{}, {}));
      for (float s : out_l) played.peak = std::max(played.peak, std::fabs(s));
      played.left.insert(played.left.end(), out_l.begin(), out_l.end());
    }
    ASSERT_TRUE((*proc)->stop().ok());
  }).join();
  EXPECT_TRUE(instance.deactivate().ok());
  return played;
}

TEST(ClapFixtures, SynthPlaysItsNotesAndKeepsTheVst3SynthsParametersAndState) {
  auto synth = make("Synth.clap", "dev.korvel.synth");
  ASSERT_NE(synth, nullptr);
  EXPECT_TRUE(synth->audio_inputs().empty());
  ASSERT_EQ(synth->audio_outputs().size(), 1u);
  ASSERT_EQ(synth->note_inputs().size(), 1u);
  EXPECT_FALSE(synth->note_inputs()[0].midi_only());
  std::vector<clap::Id> ids;
  for (const ClapParam& p : synth->params()) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<clap::Id>{20, 21, 22, 23, 24}));
  EXPECT_FALSE(synth->params()[4].automatable());  // All Notes Off
  EXPECT_EQ(*synth->text(20, -6.0), "-6.00 dB");  // the VST3 Synth's text

  EXPECT_EQ(play(*synth, {}, 2).peak, 0.0f);  // no note, no sound
  const MidiEvent note[] = {MidiEvent::note_on(0, 69, 127, 16)};
  const Played first = play(*synth, note, 4);
  EXPECT_GT(first.peak, 0.05f);
  EXPECT_EQ(first.left[15], 0.0f);  // the note starts at its offset
  EXPECT_NE(first.left[40], 0.0f);
  // A fresh instance renders the same samples.
  auto again = make("Synth.clap", "dev.korvel.synth");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(play(*again, note, 4).left, first.left);

  // The state is the VST3 Synth's 40 bytes, and a saved state loads back to the same bytes.
  synth->set_normalized(21, 0.25);
  ASSERT_TRUE(synth->flush().ok());
  auto saved = synth->save();
  ASSERT_TRUE(saved.ok()) << saved.message();
  ASSERT_EQ(saved->size(), 40u);
  EXPECT_EQ(std::string(saved->begin(), saved->begin() + 4), "KSY1");
  ASSERT_TRUE(again->load(*saved).ok());
  EXPECT_EQ(*again->save(), *saved);
  EXPECT_NEAR(*again->value(21), 25.0, 1e-9);
}

TEST(ClapFixtures, MultiListsTwelvePluginsEachOneGain) {
  auto module = load_clap(fs::path(KORVEL_FIXTURES) / "Multi.clap");
  ASSERT_TRUE(module.ok()) << module.message();
  ASSERT_EQ((*module)->plugins.size(), 12u);
  std::set<std::string> ids;
  for (const ClapPluginInfo& p : (*module)->plugins) ids.insert(p.id);
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ((*module)->plugins.front().id, "dev.korvel.multi.01");
  EXPECT_EQ((*module)->plugins.back().name, "Multi 12");
  const std::vector<float> input(256, 0.25f);
  for (const char* id : {"dev.korvel.multi.01", "dev.korvel.multi.12"}) {
    auto instance = ClapInstance::create(*module, id);
    ASSERT_TRUE(instance.ok()) << instance.message();
    EXPECT_EQ((*instance)->params().size(), 5u);
    EXPECT_FLOAT_EQ(play(**instance, {}, 1, input).left[100], 0.25f) << id;  // Gain at its defaults
  }
}

// Each Faulty mode that a host sees from the plug-in alone (the crashes and the hang end the
// process, and are the selftest's).
TEST(ClapFixtures, FaultyMisbehavesAsItsModeSays) {
  KORVEL_NEEDS_DISPLAY();
  struct Case {
    const char* mode;
    void (*check)(ClapInstance& faulty);
  };
  const std::vector<float> input(256, 0.25f);
  static const std::vector<float>* in = &input;
  const Case cases[] = {
      {"", [](ClapInstance& f) {
         EXPECT_EQ(play(f, {}, 3, *in).left, std::vector<float>(768, 0.25f));  // exact pass-through
         EXPECT_TRUE(f.open_editor("Faulty.clap editor").ok());
       }},
      {"dc", [](ClapInstance& f) { EXPECT_FLOAT_EQ(play(f, {}, 1, *in).left[10], 0.35f); }},
      {"nan", [](ClapInstance& f) { EXPECT_TRUE(std::isnan(play(f, {}, 1, *in).left[128])); }},
      {"refuse", [](ClapInstance& f) {
         auto proc = f.activate(48000, 64);
         ASSERT_TRUE(proc.ok());
         std::vector<float> buffer(64, 0.25f), out_l(64), out_r(64);
         std::vector<bool> answered;
         std::thread([&] {
           ASSERT_TRUE((*proc)->start().ok());
           for (int b = 0; b < 3; ++b) answered.push_back((*proc)->process(buffer, buffer, out_l, out_r, 64, {}, {}));
         }).join();
         EXPECT_EQ(answered, (std::vector<bool>{true, true, false}));
         EXPECT_EQ((*proc)->last_status(), clap::kProcessError);
       }},
      {"mono", [](ClapInstance& f) { EXPECT_EQ(f.audio_outputs().at(0).channels, 1u); }},
      {"sidechain", [](ClapInstance& f) { EXPECT_EQ(f.audio_inputs().size(), 2u); }},
      {"midi-only", [](ClapInstance& f) {
         EXPECT_TRUE(f.audio_outputs().empty());
         ASSERT_EQ(f.note_inputs().size(), 1u);
         EXPECT_TRUE(f.note_inputs()[0].midi_only());
       }},
      {"no-params", [](ClapInstance& f) { EXPECT_TRUE(f.params().empty()); }},
      {"read-only-param", [](ClapInstance& f) {
         ASSERT_EQ(f.params().size(), 2u);
         EXPECT_NE(f.params()[1].flags & clap::kParamIsReadonly, 0u);
       }},
      {"state-loss", [](ClapInstance& f) {
         const Bytes before = *f.save();
         f.set_normalized(1, 1.0);
         ASSERT_TRUE(f.flush().ok());
         const Bytes changed = *f.save();
         EXPECT_NE(changed, before);
         EXPECT_TRUE(f.load(before).ok());  // answers yes without reading
         EXPECT_EQ(*f.save(), changed);
       }},
      {"restart-in-process", [](ClapInstance& f) {
         forget_callbacks();
         play(f, {}, 1, *in);
         EXPECT_EQ(f.host().forbidden(), 1u);
         forget_callbacks();
       }},
      {"no-editor", [](ClapInstance& f) {
         EXPECT_EQ(f.open_editor("Faulty.clap editor").message(), "Faulty has no editor of its own");
       }},
      {"refuse-parent", [](ClapInstance& f) {
         EXPECT_EQ(f.open_editor("Faulty.clap editor").message(), "its editor would not open in the window");
         EXPECT_FLOAT_EQ(play(f, {}, 1, *in).left[0], 0.25f);  // and it goes on
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ::setenv("FAULTY_MODE", c.mode, 1);
    auto faulty = make("Faulty.clap", "dev.korvel.faulty");
    ::unsetenv("FAULTY_MODE");
    ASSERT_NE(faulty, nullptr);
    c.check(*faulty);
  }
}

}  // namespace
}  // namespace korvel::host
