// The buses every block hands to korvel's own test plug-ins agree with the layout each plug-in
// holds once the host has set it up: bus count, channels of each arrangement, a buffer for every
// channel, active or not; also after a restart at another rate.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "host_fixtures.h"
#include "support/buses.h"

namespace korvel::host {
using namespace ::korvel::host::vst3;
namespace {

using testing::FaultyMode;
using testing::make_instance;

struct Case {
  const char* fixture;
  const char* mode;  // FAULTY_MODE, or null
  std::vector<int> inputs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.fixture << (c.mode ? "-" : "") << (c.mode ? c.mode : ""); }

class Buses : public ::testing::TestWithParam<Case> {};

TEST_P(Buses, BlocksHandOverTheLayoutThePluginHolds) {
  const Case& c = GetParam();
  FaultyMode mode(c.mode);
  auto instance = make_instance(c.fixture);
  ASSERT_TRUE(instance);
  auto proc = instance->start(48000);
  ASSERT_TRUE(proc.ok()) << proc.message();
  EXPECT_EQ(instance->input_channels(), c.inputs);
  EXPECT_EQ(::korvel::testing::bus_disagreements(*instance, **proc), std::vector<std::string>{});

  std::vector<float> in(512, 0.25f), out_l(512), out_r(512);
  EXPECT_TRUE((*proc)->process(in, in, out_l, out_r, in.size(), {}, {}));

  ASSERT_TRUE(instance->restart(**proc, 44100).ok());
  EXPECT_EQ(::korvel::testing::bus_disagreements(*instance, **proc), std::vector<std::string>{});
  EXPECT_TRUE((*proc)->process(in, in, out_l, out_r, in.size(), {}, {}));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Buses,
                         ::testing::Values(Case{"Gain", nullptr, {2}}, Case{"Synth", nullptr, {}},
                                           Case{"Wide", nullptr, {2}}, Case{"Multi", nullptr, {2}},
                                           Case{"Faulty", nullptr, {2}}, Case{"Faulty", "mono", {1}},
                                           Case{"Faulty", "sidechain", {2, 2}}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.fixture;
                           if (info.param.mode) name += std::string("_") + info.param.mode;
                           return name;
                         });

}  // namespace
}  // namespace korvel::host
