// State round trips of the JUCE plug-ins through korvel's state blob: component state
// (JUCE's value tree as XML) and controller state, given back to a fresh instance.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/vst3/instance.h"
#include "interop/juce_support.h"
#include "rig/checks.h"
#include "rig/world.h"

namespace korvel::interop {
namespace {

struct Setting {
  const char* title;
  double value;
};

struct Case {
  const char* bundle;
  std::vector<Setting> settings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.bundle; }

class StateRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(StateRoundTrip, AFreshInstanceTakesTheBlobAndReadsTheSameValues) {
  const Case& c = GetParam();
  auto first = make_juce(c.bundle);
  ASSERT_TRUE(first);
  auto proc = first->start(48000);
  ASSERT_TRUE(proc) << proc.message();
  const auto listed = first->parameters();
  for (const Setting& s : c.settings) {
    const auto p = param_titled(listed, s.title);
    ASSERT_TRUE(p) << s.title;
    first->set_normalized(p->id, s.value);
  }
  // One block so that the processor has had the changes too.
  ASSERT_TRUE(run_silence(**proc, 512, 512));
  const auto set = first->parameters();

  auto blob = first->state();
  ASSERT_TRUE(blob) << blob.message();
  ASSERT_GE(blob->size(), 12u);
  EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "KRH1");
  first->end();

  auto second = make_juce(c.bundle);
  ASSERT_TRUE(second);
  // A fresh instance starts at the defaults.
  for (const Setting& s : c.settings) {
    EXPECT_NE(param_titled(second->parameters(), s.title)->value, param_titled(set, s.title)->value) << s.title;
  }
  const Status taken = second->set_state(*blob);
  ASSERT_TRUE(taken) << taken.message();
  const auto restored = second->parameters();
  ASSERT_EQ(restored.size(), set.size());
  for (std::size_t i = 0; i < set.size(); ++i) {
    SCOPED_TRACE(set[i].title);
    EXPECT_EQ(restored[i].id, set[i].id);
    EXPECT_NEAR(restored[i].value, set[i].value, 1e-6);
    EXPECT_EQ(restored[i].display, set[i].display);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Juce, StateRoundTrip,
    ::testing::Values(Case{"JuceGain", {{"Gain", 0.25}, {"Mix", 0.6}, {"Mode", 1.0}}},
                      Case{"JuceSynth", {{"Volume", 0.5}, {"Attack", 0.1}, {"Release", 0.9}}}),
    [](const auto& info) { return std::string(info.param.bundle); });

// The state-round-trip feature's steps, in this process: random values, keep, reload,
// restore, compare.
TEST(StateRoundTrip, TheRigsKeepReloadRestoreFindsEveryParameterAsItWas) {
  for (const char* name : {"JuceGain", "JuceSynth"}) {
    SCOPED_TRACE(name);
    rig::World world(fixture(name), std::nullopt, std::nullopt);
    ASSERT_TRUE(world.load());
    ASSERT_TRUE(world.run_at(512, 48000));
    ASSERT_TRUE(world.randomise(7));
    ASSERT_TRUE(world.keep_state());
    ASSERT_TRUE(world.reload());
    ASSERT_TRUE(world.restore_state());
    const auto verdict = rig::checks::params_as_kept(world.kept_params, world.snapshot(), 0.0001);
    EXPECT_TRUE(verdict) << verdict.message();
  }
}

TEST(StateRoundTrip, ABlobFromTheOtherPluginIsRefusedOrIgnoredWithoutHarm) {
  auto gain = make_juce("JuceGain");
  auto synth = make_juce("JuceSynth");
  ASSERT_TRUE(gain && synth);
  auto synth_blob = synth->state();
  ASSERT_TRUE(synth_blob);
  const auto before = gain->parameters();
  // JUCE's wrapper accepts any bytes; the processor checks the tree's name and keeps its
  // values when it is not its own.
  (void)gain->set_state(*synth_blob);
  const auto after = gain->parameters();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].value, before[i].value) << after[i].title;
}

}  // namespace
}  // namespace korvel::interop
