// The loader on the JUCE-built bundles: entry points, the factory and its class list.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/vst3/module.h"
#include "interop/juce_support.h"

namespace korvel::interop {
namespace {

struct Expected {
  const char* bundle;
  const char* subcategories;
  bool instrument;
};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.bundle; }

// JUCE names the class after the product and takes vendor, version and subcategories from
// the plug-in's build settings (tests/plugins/juce/CMakeLists.txt).
class Classes : public ::testing::TestWithParam<Expected> {};

TEST_P(Classes, OneAudioClassWithTheBuildsNameVendorVersionAndSubcategories) {
  const Expected& e = GetParam();
  auto module = load_juce(e.bundle);
  ASSERT_TRUE(module);
  const auto listed = host::vst3::classes(*module);
  // JUCE's factory also lists the controller class; only the audio class is listed here.
  ASSERT_EQ(listed.size(), 1u);
  const host::vst3::ClassInfo& c = listed.front();
  EXPECT_EQ(c.name, e.bundle);
  EXPECT_EQ(c.vendor, "korvel tests");
  EXPECT_EQ(c.version, "1.2.3");
  EXPECT_EQ(c.subcategories, e.subcategories);
  EXPECT_EQ(c.is_instrument(), e.instrument);
  EXPECT_EQ(c.id().size(), 32u);
  EXPECT_NE(c.id(), std::string(32, '0'));

  // A second load hands back the same module.
  auto again = host::vst3::load(fixture(e.bundle));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), module.get());
}

INSTANTIATE_TEST_SUITE_P(Juce, Classes,
                         ::testing::Values(Expected{"JuceGain", "Fx", false},
                                           Expected{"JuceSynth", "Instrument|Synth", true}),
                         [](const auto& info) { return std::string(info.param.bundle); });

TEST(Classes, TheTwoPluginsHaveDifferentClassIds) {
  auto gain = load_juce("JuceGain");
  auto synth = load_juce("JuceSynth");
  ASSERT_TRUE(gain && synth);
  EXPECT_NE(host::vst3::classes(*gain).at(0).id(), host::vst3::classes(*synth).at(0).id());
}

TEST(Classes, InstancesHaveASeparateControllerJoinedThroughConnectionPointsAndTheRightBuses) {
  auto gain = make_juce("JuceGain");
  ASSERT_TRUE(gain);
  EXPECT_TRUE(gain->separate_controller());
  EXPECT_TRUE(gain->has_controller());
  EXPECT_TRUE(gain->connected());
  EXPECT_EQ(gain->input_channels(), std::vector<int>{2});
  EXPECT_EQ(gain->output_channels(), std::vector<int>{2});
  EXPECT_FALSE(gain->has_event_input());

  auto synth = make_juce("JuceSynth");
  ASSERT_TRUE(synth);
  EXPECT_TRUE(synth->separate_controller());
  EXPECT_TRUE(synth->connected());
  EXPECT_TRUE(synth->input_channels().empty());
  EXPECT_EQ(synth->output_channels(), std::vector<int>{2});
  EXPECT_TRUE(synth->has_event_input());
}

}  // namespace
}  // namespace korvel::interop
