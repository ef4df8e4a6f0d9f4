// The buses every block hands to the JUCE plug-ins agree with the layout each holds once korvel has
// set it up (JUCE remaps the host's buses onto its own in every block and falls back to silence when
// they disagree).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interop/juce_support.h"
#include "support/buses.h"

namespace korvel::interop {
namespace {

class JuceBuses : public ::testing::TestWithParam<const char*> {};

TEST_P(JuceBuses, BlocksHandOverTheLayoutThePluginHolds) {
  auto instance = make_juce(GetParam());
  ASSERT_TRUE(instance);
  auto proc = instance->start(48000);
  ASSERT_TRUE(proc.ok()) << proc.message();
  EXPECT_EQ(::korvel::testing::bus_disagreements(*instance, **proc), std::vector<std::string>{});
  ASSERT_TRUE(instance->restart(**proc, 44100).ok());
  EXPECT_EQ(::korvel::testing::bus_disagreements(*instance, **proc), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Juce, JuceBuses, ::testing::Values("JuceGain", "JuceSynth"));

}  // namespace
}  // namespace korvel::interop
