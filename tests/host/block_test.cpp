// The input marks a host may set honestly: a channel is marked only when the block feeds it silence
// throughout, whatever the bus's width.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/block.h"

namespace korvel::host {
namespace {

TEST(SilentChannels, MarkEveryChannelFedSilenceAndNoOther) {
  const std::vector<float> zeros(64, 0.0f);
  std::vector<float> tone(64, 0.0f), late(64, 0.0f);
  for (std::size_t i = 1; i < tone.size(); ++i) tone[i] = 0.25f;  // silent on its first sample only
  late.back() = 1e-30f;                                              // sound on its last sample only
  struct Row {
    const char* name;
    const std::vector<float>* left;
    const std::vector<float>* right;
    std::size_t count;
    bool silent;
    std::uint64_t marked;
  };
  const Row rows[] = {
      {"stereo, both silent", &zeros, &zeros, 2, false, 0b11},
      {"stereo, left sounds", &tone, &zeros, 2, false, 0b10},
      {"stereo, right sounds on its last sample", &zeros, &late, 2, false, 0b01},
      // A mono bus hears the average of both: silent only when both are.
      {"mono, one side sounds", &zeros, &tone, 1, false, 0b0},
      {"mono, both silent", &zeros, &zeros, 1, false, 0b1},
      // The channels after the first two are fed silence.
      {"four channels", &tone, &tone, 4, false, 0b1100},
      {"a bus fed silence", &tone, &tone, 3, true, 0b111},
      {"no channel", &zeros, &zeros, 0, true, 0},
      {"64 channels fed silence", &tone, &tone, 64, true, ~std::uint64_t{0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(silent_channels(row.left->data(), row.right->data(), 64, row.count, row.silent), row.marked);
  }
  // One buffer for both sides reads the same.
  EXPECT_EQ(silent_channels(tone.data(), tone.data(), 64, 2), 0u);
  EXPECT_EQ(silent_channels(zeros.data(), zeros.data(), 64, 2), 0b11u);
}

}  // namespace
}  // namespace korvel::host
