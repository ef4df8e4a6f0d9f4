// Instances of the fixture plug-ins made through the real loader: joining, parameters,
// processing, state and the end of an instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/vst3/instance.h"
#include "host_fixtures.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

using testing::FaultyMode;
using testing::fixture;
using testing::first_class;
using testing::load_fixture;
using testing::make_instance;

constexpr std::uint32_t kGain = 10, kMix = 11, kMode = 12, kMeter = 13, kTrim = 14, kConnected = 15;
constexpr std::uint32_t kSynthMod = 21, kSynthBend = 22;

// One stereo block of a constant input through a proc.
struct Block {
  std::vector<float> in_l, in_r, out_l, out_r;
  explicit Block(float level = 0.5f, std::size_t n = 512)
      : in_l(n, level), in_r(n, -level), out_l(n, 7.0f), out_r(n, 7.0f) {}
  bool run(Proc& proc, std::vector<MidiEvent> events = {}, std::size_t frames = 0) {
    return proc.process(in_l, in_r, out_l, out_r, frames ? frames : in_l.size(), events, Transport{});
  }
  float peak() const {
    float p = 0;
    for (std::size_t i = 0; i < out_l.size(); ++i) p = std::max({p, std::fabs(out_l[i]), std::fabs(out_r[i])});
    return p;
  }
};

const ParamInfo* find(const std::vector<ParamInfo>& params, std::uint32_t id) {
  for (const auto& p : params) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

TEST(Instance, GainJoinsItsSeparateControllerThroughConnectionPoints) {
  auto gain = make_instance("Gain");
  ASSERT_TRUE(gain);
  EXPECT_EQ(gain->info().name, "Gain");
  EXPECT_TRUE(gain->separate_controller());
  EXPECT_TRUE(gain->has_controller());
  EXPECT_TRUE(gain->connected());
  EXPECT_FALSE(gain->has_event_input());
  EXPECT_EQ(gain->input_channels(), std::vector<int>{2});
  EXPECT_EQ(gain->output_channels(), std::vector<int>{2});
  EXPECT_FALSE(gain->active());

  const auto params = gain->parameters();
  ASSERT_EQ(params.size(), 6u);
  const ParamInfo* g = find(params, kGain);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->title, "Gain");
  EXPECT_EQ(g->units, "dB");
  EXPECT_EQ(g->display, "0.00 dB");
  EXPECT_NEAR(g->default_value, 60.0 / 72.0, 1e-12);
  EXPECT_NEAR(g->value, 60.0 / 72.0, 1e-12);
  EXPECT_EQ(find(params, kMode)->step_count, 2);
  // The VST3 flags as the interface's booleans.
  EXPECT_TRUE(g->can_automate && !g->read_only && !g->hidden && g->automatable());
  EXPECT_TRUE(find(params, kMeter)->read_only);
  EXPECT_FALSE(find(params, kMeter)->automatable());
  EXPECT_TRUE(find(params, kTrim)->hidden);
  EXPECT_FALSE(find(params, kTrim)->automatable());
  EXPECT_TRUE(find(params, kMode)->stepped());
  // The controller heard the processor's message, made with the host's IMessage.
  EXPECT_EQ(find(params, kConnected)->value, 1.0);
  EXPECT_EQ(find(params, kConnected)->display, "yes");
}

TEST(Instance, GainProcessesWithTheParametersSetOnIt) {
  auto gain = make_instance("Gain");
  ASSERT_TRUE(gain);
  auto proc = gain->start(48000);
  ASSERT_TRUE(proc.ok()) << proc.message();
  EXPECT_TRUE(gain->active());

  Block block;
  ASSERT_TRUE(block.run(**proc));
  EXPECT_EQ(block.out_l, block.in_l);  // the defaults pass the input through
  EXPECT_EQ(block.out_r, block.in_r);

  // Two edits of one parameter before a block: the later one counts.
  gain->set_normalized(kGain, 0.0);
  gain->set_normalized(kGain, 54.0 / 72.0);  // -6 dB
  ASSERT_TRUE(block.run(**proc));
  EXPECT_NEAR(block.out_l[100], 0.5 * std::pow(10.0, -6.0 / 20.0), 1e-6);
  EXPECT_NEAR(block.out_r[100], -0.5 * std::pow(10.0, -6.0 / 20.0), 1e-6);
  EXPECT_EQ(find(gain->parameters(), kGain)->display, "-6.00 dB");

  // Out-of-range and non-finite values: clamped, or ignored.
  gain->set_normalized(kMix, 1.7);
  gain->set_normalized(kMix, std::nan(""));
  EXPECT_EQ(find(gain->parameters(), kMix)->value, 1.0);
}

TEST(Instance, GainStateRoundTripsIntoAFreshInstance) {
  Bytes blob;
  {
    auto gain = make_instance("Gain");
    ASSERT_TRUE(gain);
    auto proc = gain->start(48000);
    ASSERT_TRUE(proc.ok());
    gain->set_normalized(kGain, 0.25);
    gain->set_normalized(kMode, 1.0);
    Block block;
    ASSERT_TRUE(block.run(**proc));  // the processor takes the edits with the block
    auto state = gain->state();
    ASSERT_TRUE(state.ok()) << state.message();
    blob = *state;
  }
  ASSERT_GE(blob.size(), 12u);
  EXPECT_EQ(std::memcmp(blob.data(), "KRH1", 4), 0);
  const std::uint32_t c = blob[4] | blob[5] << 8 | blob[6] << 16 | blob[7] << 24;
  ASSERT_GT(c, 0u);
  ASSERT_LE(12u + c, blob.size());
  const std::uint32_t k = blob[8 + c] | blob[9 + c] << 8 | blob[10 + c] << 16 | blob[11 + c] << 24;
  EXPECT_GT(k, 0u);  // the controller keeps a state of its own
  EXPECT_EQ(blob.size(), 12u + c + k);

  auto fresh = make_instance("Gain");
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->set_state(blob).ok());
  const auto params = fresh->parameters();
  EXPECT_EQ(find(params, kGain)->value, 0.25);
  EXPECT_EQ(find(params, kMode)->value, 1.0);
  auto again = fresh->state();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, blob);
}

TEST(Instance, MalformedOrRefusedStateBlobs) {
  auto gain = make_instance("Gain");
  ASSERT_TRUE(gain);
  auto state = gain->state();
  ASSERT_TRUE(state.ok());
  const Bytes good = *state;

  Bytes longer = good;
  longer.push_back(0);
  Bytes magic = good;
  magic[3] = '2';
  Bytes huge_c = good;
  huge_c[7] = 0x7F;
  Bytes short_k = good;
  short_k.pop_back();
  for (const Bytes& bad : {Bytes{}, Bytes{'K', 'R', 'H', '1', 0, 0, 0, 0, 0, 0, 0}, longer, magic, huge_c, short_k}) {
    const Status s = gain->set_state(bad);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), "the saved state of Gain is not one this build wrote");
  }
  // Well framed, but the component does not take bytes of another layout.
  const Bytes foreign = {'K', 'R', 'H', '1', 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0};
  const Status refused = gain->set_state(foreign);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "Gain would not take its saved state (1)");
  // An empty component state with nothing after it is well framed too.
  EXPECT_EQ(gain->set_state(Bytes{'K', 'R', 'H', '1', 0, 0, 0, 0, 0, 0, 0, 0}).message(),
            "Gain would not take its saved state (1)");
}

TEST(Instance, SynthIsItsOwnControllerWithEventInputAndMidiMap) {
  auto synth = make_instance("Synth");
  ASSERT_TRUE(synth);
  EXPECT_FALSE(synth->separate_controller());
  EXPECT_TRUE(synth->has_controller());
  EXPECT_FALSE(synth->connected());
  EXPECT_TRUE(synth->has_event_input());
  EXPECT_TRUE(synth->input_channels().empty());
  EXPECT_EQ(synth->output_channels(), std::vector<int>{2});
  EXPECT_EQ(synth->parameters().size(), 5u);

  auto proc = synth->start(48000);
  ASSERT_TRUE(proc.ok()) << proc.message();
  EXPECT_EQ((*proc)->midi_param(0, 1), kSynthMod);
  EXPECT_EQ((*proc)->midi_param(15, 129), kSynthBend);
  EXPECT_EQ((*proc)->midi_param(0, 2), vst3::kNoParamId);

  auto state = synth->state();
  ASSERT_TRUE(state.ok());
  // The controller's state is the component's: the blob holds the same bytes twice.
  const std::size_t c = (*state)[4] | (*state)[5] << 8 | (*state)[6] << 16 | (*state)[7] << 24;
  ASSERT_GT(c, 0u);
  ASSERT_EQ(state->size(), 12u + 2 * c);
  EXPECT_TRUE(std::equal(state->begin() + 8, state->begin() + 8 + c, state->begin() + 12 + c));
}

TEST(Instance, SynthNotesSoundAndAreReleased) {
  auto synth = make_instance("Synth");
  ASSERT_TRUE(synth);
  auto made = synth->start(48000);
  ASSERT_TRUE(made.ok());
  Proc& proc = **made;
  Block block(0.0f);
  ASSERT_TRUE(block.run(proc));
  EXPECT_EQ(block.peak(), 0.0f);

  auto silent_after = [&](std::vector<MidiEvent> events) {
    EXPECT_TRUE(block.run(proc, events));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(block.run(proc));  // past the 10 ms release
    return block.peak() == 0.0f;
  };
  ASSERT_TRUE(block.run(proc, {MidiEvent::note_on(0, 69, 127)}));
  EXPECT_GT(block.peak(), 0.05f);
  EXPECT_TRUE(proc.held_notes()[0].test(69));
  EXPECT_TRUE(silent_after({MidiEvent::note_off(0, 69)}));

  ASSERT_TRUE(block.run(proc, {MidiEvent::note_on(3, 60, 100)}));
  EXPECT_GT(block.peak(), 0.0f);
  EXPECT_TRUE(silent_after({MidiEvent::note_on(3, 60, 0)}));  // velocity 0 is a note-off

  // An all-notes-off releases notes begun in earlier blocks.
  ASSERT_TRUE(block.run(proc, {MidiEvent::note_on(0, 60, 100), MidiEvent::note_on(1, 64, 100)}));
  ASSERT_TRUE(block.run(proc));
  EXPECT_GT(block.peak(), 0.0f);
  EXPECT_TRUE(silent_after({MidiEvent::all_notes_off()}));
  for (const auto& held : proc.held_notes()) EXPECT_TRUE(held.none());
}

TEST(Instance, FaultyLayoutsAndFaultsReachTheCaller) {
  {
    auto plain = make_instance("Faulty");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->separate_controller());
    EXPECT_TRUE(plain->has_controller());
    EXPECT_FALSE(plain->connected());
    auto proc = plain->start(48000);
    ASSERT_TRUE(proc.ok());
    Block block(0.5f, 2048);
    ASSERT_TRUE(block.run(**proc));
    EXPECT_EQ(block.out_l[1023], 0.5f);
    EXPECT_EQ(block.out_l[1024], 7.0f);  // only 1024 samples per call
    EXPECT_EQ((*proc)->processed(), 1024u);
  }
  {
    FaultyMode mode("nan");
    auto nan = make_instance("Faulty");
    ASSERT_TRUE(nan);
    auto proc = nan->start(48000);
    ASSERT_TRUE(proc.ok());
    Block block;
    EXPECT_TRUE(block.run(**proc));
    EXPECT_TRUE(std::isnan(block.out_l[256]));
    EXPECT_TRUE(std::isnan(block.out_r[256]));
    EXPECT_EQ(block.out_l[0], 0.5f);
    EXPECT_EQ((*proc)->refused(), 0u);
  }
  {
    FaultyMode mode("refuse");
    auto refuse = make_instance("Faulty");
    ASSERT_TRUE(refuse);
    auto proc = refuse->start(48000);
    ASSERT_TRUE(proc.ok());
    Block block;
    EXPECT_TRUE(block.run(**proc));
    EXPECT_TRUE(block.run(**proc));
    EXPECT_FALSE(block.run(**proc));
    EXPECT_EQ(block.peak(), 0.0f);
    EXPECT_EQ((*proc)->refused(), 1u);
    EXPECT_TRUE(block.run(**proc));
    EXPECT_EQ(block.out_l[0], 0.5f);
  }
  {
    FaultyMode mode("mono");
    auto mono = make_instance("Faulty");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->input_channels(), std::vector<int>{1});
    EXPECT_EQ(mono->output_channels(), std::vector<int>{1});
    auto proc = mono->start(48000);
    ASSERT_TRUE(proc.ok());
    Block block;
    block.in_r.assign(block.in_r.size(), 0.25f);
    ASSERT_TRUE(block.run(**proc));
    EXPECT_EQ(block.out_l[0], 0.375f);  // the average of the two inputs, on both outputs
    EXPECT_EQ(block.out_r[0], 0.375f);
  }
  {
    FaultyMode mode("sidechain");
    auto side = make_instance("Faulty");
    ASSERT_TRUE(side);
    EXPECT_EQ(side->input_channels(), (std::vector<int>{2, 2}));
    auto proc = side->start(48000);
    ASSERT_TRUE(proc.ok());
    Block block;
    ASSERT_TRUE(block.run(**proc));
    EXPECT_EQ(block.out_l, block.in_l);
  }
}

TEST(Instance, AControllerThatCannotBeMadeLeavesAnInstanceWithoutOne) {
  FaultyMode mode("no-controller");
  auto faulty = make_instance("Faulty");
  ASSERT_TRUE(faulty);
  EXPECT_TRUE(faulty->separate_controller());
  EXPECT_FALSE(faulty->has_controller());
  EXPECT_FALSE(faulty->connected());
  EXPECT_TRUE(faulty->parameters().empty());
  faulty->set_normalized(1, 0.5);  // nothing to tell but the processor
  auto state = faulty->state();
  ASSERT_TRUE(state.ok());
  const std::uint32_t c = (*state)[4] | (*state)[5] << 8 | (*state)[6] << 16 | (*state)[7] << 24;
  EXPECT_GT(c, 0u);
  EXPECT_EQ(state->size(), 12u + c);  // K = 0
  EXPECT_TRUE(faulty->set_state(*state).ok());
}

TEST(Instance, RestartKeepsCountsAndEndRunsOnce) {
  auto synth = make_instance("Synth");
  ASSERT_TRUE(synth);
  auto made = synth->start(48000);
  ASSERT_TRUE(made.ok());
  Proc& proc = **made;
  Block block(0.0f);
  ASSERT_TRUE(block.run(proc, {MidiEvent::note_on(0, 60, 100)}));
  ASSERT_TRUE(synth->restart(proc, 44100).ok());
  EXPECT_TRUE(synth->active());
  EXPECT_EQ(proc.sample_rate(), 44100);
  EXPECT_TRUE(proc.held_notes()[0].none());
  EXPECT_EQ(proc.processed(), 512u);
  ASSERT_TRUE(block.run(proc));

  synth->end();
  EXPECT_TRUE(synth->ended());
  EXPECT_FALSE(synth->active());
  synth->end();  // a second end does nothing; destroying the instance neither
}

TEST(Instance, CreateNamesAMissingClass) {
  auto module = load_fixture("Gain");
  ASSERT_TRUE(module);
  Cid wrong = first_class("Gain").cid;
  wrong[15] ^= 0xFF;
  auto made = Instance::create(module, wrong);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.message(), fixture("Gain").string() + " has no audio class " + cid_hex(wrong));
  // The controller class is not an audio class either.
  const auto controller_cid = vst3::make_uid(0x4B52564C, 0x4741494E, 0x4354524C, 0x00000001);
  Cid as_cid;
  std::memcpy(as_cid.data(), controller_cid.bytes, 16);
  EXPECT_FALSE(Instance::create(module, as_cid).ok());
}

}  // namespace
}  // namespace korvel::host
