// What `parameters` lists for the JUCE plug-ins, and what the rig does with it: JUCE's
// wrapper adds a parameter for every MIDI controller of every channel to a plug-in that
// takes MIDI, which a host must not randomise or sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "host/vst3/instance.h"
#include "interop/juce_support.h"
#include "rig/world.h"

namespace korvel::interop {
namespace {

constexpr std::int32_t kCanAutomate = 1;
constexpr std::int32_t kIsBypass = 1 << 16;

struct Listed {
  const char* title;
  const char* units;
  double default_value;
  const char* display;  // at the default
  std::int32_t step_count;
  std::int32_t flags;
};

void expect_listed(const std::vector<host::ParamInfo>& params, const Listed& e) {
  SCOPED_TRACE(e.title);
  const auto p = param_titled(params, e.title);
  ASSERT_TRUE(p) << "no parameter titled " << e.title;
  EXPECT_EQ(p->units, e.units);
  EXPECT_NEAR(p->default_value, e.default_value, 1e-6);
  EXPECT_NEAR(p->value, e.default_value, 1e-6);
  EXPECT_EQ(p->display, e.display);
  EXPECT_EQ(p->step_count, e.step_count);
  EXPECT_EQ(vst3_flags(*p), e.flags);
}

TEST(Parameters, JuceGainListsItsTreeAndTheBypassJuceAdds) {
  auto gain = make_juce("JuceGain");
  ASSERT_TRUE(gain);
  const auto params = gain->parameters();
  // Gain, Mix, Mode from the value tree, and the bypass switch JUCE adds for a plug-in
  // that has none of its own. No MIDI input, so no controller parameters.
  ASSERT_EQ(params.size(), 4u);
  expect_listed(params, {"Gain", "dB", 60.0 / 72.0, "0.00 dB", 0, kCanAutomate});
  expect_listed(params, {"Mix", "%", 1.0, "100.0000000", 0, kCanAutomate});
  expect_listed(params, {"Mode", "", 0.0, "Clean", 2, kCanAutomate});
  expect_listed(params, {"Bypass", "", 0.0, "Off", 1, kCanAutomate | kIsBypass});
  EXPECT_TRUE(midi_cc_of(params).empty());

  std::set<std::uint32_t> ids;
  for (const auto& p : params) ids.insert(p.id);
  EXPECT_EQ(ids.size(), params.size()) << "parameter ids repeat";
}

TEST(Parameters, JuceSynthAddsAParameterForEveryMidiControllerOfEveryChannelThatCannotBeAutomated) {
  auto synth = make_juce("JuceSynth");
  ASSERT_TRUE(synth);
  const auto params = synth->parameters();
  // JUCE writes a float without a text function of its own with seven decimals.
  expect_listed(params, {"Volume", "dB", 48.0 / 60.0, "-12.0000000", 0, kCanAutomate});
  expect_listed(params, {"Attack", "ms", 4.0 / 499.0, "5.0000000", 0, kCanAutomate});
  expect_listed(params, {"Release", "ms", 49.0 / 1999.0, "50.0000000", 0, kCanAutomate});

  // 16 channels x 130 controllers (0..127, aftertouch, pitch bend). JUCE 7.0.5 lists them
  // with no flags at all: not "can automate", and not marked hidden either, so a host that
  // kept only the hidden ones out would sweep 2080 of them. korvel's rule (can automate, not
  // read-only, not hidden) leaves them alone.
  const auto cc = midi_cc_of(params);
  EXPECT_EQ(cc.size(), 16u * 130u);
  EXPECT_EQ(params.size(), cc.size() + 4u);  // + Volume, Attack, Release, Bypass
  for (const auto& p : cc) {
    EXPECT_EQ(vst3_flags(p), 0) << p.title;
  }
  const auto automatable = automatable_of(params);
  ASSERT_EQ(automatable.size(), 4u);
  std::set<std::string> titles;
  for (const auto& p : automatable) titles.insert(p.title);
  EXPECT_EQ(titles, (std::set<std::string>{"Volume", "Attack", "Release", "Bypass"}));
}

TEST(Parameters, TheMidiMappingPointsEachControllerAtItsParameter) {
  auto synth = make_juce("JuceSynth");
  ASSERT_TRUE(synth);
  std::map<std::string, std::uint32_t> id_of;
  for (const auto& p : midi_cc_of(synth->parameters())) id_of[p.title] = p.id;
  auto proc = synth->start(48000);
  ASSERT_TRUE(proc) << proc.message();
  for (const auto& [channel, number] : {std::pair{0, 1}, {0, 123}, {15, 7}, {3, 128}, {9, 129}}) {
    const std::string title = "MIDI CC " + std::to_string(channel) + "|" + std::to_string(number);
    ASSERT_TRUE(id_of.count(title)) << title;
    EXPECT_EQ((*proc)->midi_param(channel, number), id_of[title]) << title;
  }
}

// The rig sets and sweeps only what a host may automate: the three of the tree and the
// bypass, never the 2080 controller parameters.
TEST(Parameters, TheRigRandomisesAndSweepsOnlyTheAutomatableOnes) {
  rig::World world(fixture("JuceSynth"), std::nullopt, std::nullopt);
  ASSERT_TRUE(world.load());
  ASSERT_TRUE(world.run_at(512, 48000));
  const auto before = world.instance()->parameters();

  auto set = world.randomise(7);
  ASSERT_TRUE(set) << set.message();
  EXPECT_EQ(*set, 4u);
  ASSERT_TRUE(world.randomised());
  EXPECT_EQ(world.randomised()->first, before.size());
  EXPECT_EQ(world.randomised()->second, 4u);

  const auto after = world.instance()->parameters();
  ASSERT_EQ(after.size(), before.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    ASSERT_EQ(after[i].id, before[i].id);
    if (after[i].value != before[i].value) {
      ++moved;
      EXPECT_TRUE(after[i].automatable()) << after[i].title << " was moved";
    }
  }
  EXPECT_GE(moved, 3u);

  auto swept = world.sweep();
  ASSERT_TRUE(swept) << swept.message();
  EXPECT_EQ(*swept, 4u);
  ASSERT_TRUE(world.latest);
  EXPECT_EQ(world.latest->blocks, 4u * 3u * 2u);
  EXPECT_EQ(world.latest->refused, 0u);
}

}  // namespace
}  // namespace korvel::interop
