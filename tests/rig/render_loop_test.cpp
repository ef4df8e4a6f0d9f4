// The render block loop with a stand-in processor: what each block is given
// (tone, chord events, transport) and what the render keeps.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "rig/render_loop.h"

namespace korvel::rig {
namespace {

struct Seen {
  std::vector<host::MidiEvent> events;
  host::Transport transport;
  std::size_t frames = 0;
  float first_input = 0;
};

// Doubles its input; refuses the blocks named; writes a NaN into block 1.
struct Doubler {
  std::vector<Seen> blocks;
  std::vector<std::size_t> refuse;

  bool operator()(std::span<const float> in_left, std::span<const float> in_right, std::span<float> out_left,
                  std::span<float> out_right, std::size_t frames, std::span<const host::MidiEvent> events,
                  const host::Transport& transport) {
    const std::size_t index = blocks.size();
    blocks.push_back({{events.begin(), events.end()}, transport, frames, in_left[0]});
    if (std::find(refuse.begin(), refuse.end(), index) != refuse.end()) return false;
    for (std::size_t i = 0; i < frames; ++i) {
      out_left[i] = 2 * in_left[i];
      out_right[i] = 2 * in_right[i];
    }
    if (index == 1) out_left[0] = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
};

TEST(RenderLoop, ChordToneTransportAndMeasures) {
  const std::vector<std::uint8_t> chord = {48, 60, 64};
  RenderPlan plan;
  plan.blocks = 10;
  plan.block = 64;
  plan.rate = 48000;
  plan.chord_notes = chord;
  plan.playing = false;
  Doubler doubler;
  doubler.refuse = {4};
  std::int64_t position = 128;
  int after = 0;
  const Render r = render_blocks(plan, position, doubler, [&] { ++after; });

  ASSERT_EQ(doubler.blocks.size(), 10u);
  EXPECT_EQ(after, 10);
  // Note-ons at the first block, all notes off at block floor(2 × 10 / 3) = 6, nothing else.
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& events = doubler.blocks[i].events;
    if (i == 0) {
      ASSERT_EQ(events.size(), 3u);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(events[k].kind, host::MidiEvent::kNoteOn);
        EXPECT_EQ(events[k].channel, 0);
        EXPECT_EQ(events[k].data1, chord[k]);
        EXPECT_EQ(events[k].data2, 100);
        EXPECT_EQ(events[k].offset, 0u);
      }
    } else if (i == 6) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].kind, host::MidiEvent::kAllNotesOff);
    } else {
      EXPECT_TRUE(events.empty()) << i;
    }
    const host::Transport& t = doubler.blocks[i].transport;
    EXPECT_EQ(t.sample_position, 128 + static_cast<std::int64_t>(64 * i));
    EXPECT_DOUBLE_EQ(t.musical_position, (128.0 + 64.0 * i) / 48000 * 2);
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.rate, 48000.0);
    EXPECT_TRUE(t.valid);
    EXPECT_FALSE(t.playing);
    EXPECT_EQ(doubler.blocks[i].frames, 64u);
  }
  EXPECT_EQ(position, 128 + 640);

  // The tone starts at phase 0 and runs on from block to block.
  TestTone tone(48000);
  std::vector<float> expected(640);
  tone.fill(expected.data(), expected.size(), true);
  EXPECT_EQ(doubler.blocks[0].first_input, 0.0f);
  EXPECT_EQ(doubler.blocks[3].first_input, expected[192]);

  ASSERT_EQ(r.left.size(), 640u);
  ASSERT_EQ(r.right.size(), 640u);
  EXPECT_EQ(r.right[100], 2 * expected[100]);
  EXPECT_TRUE(std::isnan(r.left[64]));  // passed through as the plug-in wrote it
  EXPECT_EQ(r.left[4 * 64 + 5], 0.0f);  // the refused block is silent here (the stand-in wrote nothing)
  EXPECT_EQ(r.refused, 1u);
  EXPECT_EQ(r.blocks, 10u);
  EXPECT_DOUBLE_EQ(r.block_seconds, 64.0 / 48000);
  EXPECT_DOUBLE_EQ(r.seconds, 640.0 / 48000);
  ASSERT_EQ(r.cost.size(), 10u);
  ASSERT_EQ(r.peak.size(), 10u);
  EXPECT_EQ(r.peak[4], 0.0f);
  EXPECT_GT(r.peak[1], 0.0f);  // the NaN does not take the block's peak
  EXPECT_LE(r.peak[1], 0.5f);
  double spent = 0;
  for (float c : r.cost) spent += c / 100.0 * r.block_seconds;
  EXPECT_NEAR(spent, r.spent, 1e-6);
  EXPECT_GE(r.slowest * 100 / r.block_seconds, *std::max_element(r.cost.begin(), r.cost.end()) - 1e-3);
}

TEST(RenderLoop, SilenceWithoutChordAndOneBlockNeverReleases) {
  RenderPlan plan;
  plan.tone = false;
  plan.chord = false;
  plan.blocks = 3;
  plan.block = 16;
  Doubler doubler;
  std::int64_t position = 0;
  const Render r = render_blocks(plan, position, doubler, [] {});
  for (const Seen& seen : doubler.blocks) EXPECT_TRUE(seen.events.empty());
  for (std::size_t i = 0; i < r.right.size(); ++i) EXPECT_EQ(r.right[i], 0.0f);

  const std::vector<std::uint8_t> chord = {60};
  plan.chord = true;
  plan.blocks = 1;
  plan.chord_notes = chord;
  Doubler single;
  (void)render_blocks(plan, position, single, [] {});
  ASSERT_EQ(single.blocks.size(), 1u);
  ASSERT_EQ(single.blocks[0].events.size(), 1u);
  EXPECT_EQ(single.blocks[0].events[0].kind, host::MidiEvent::kNoteOn);
}

TEST(RenderLoop, SlowFaultSleepsABlockInsideEachTimedSpan) {
  RenderPlan plan;
  plan.blocks = 5;
  plan.block = 48;
  plan.slow = true;
  Doubler doubler;
  std::int64_t position = 0;
  const Render r = render_blocks(plan, position, doubler, [] {});
  for (float c : r.cost) EXPECT_GE(c, 100.0f);
  EXPECT_GE(r.spent, r.seconds);
  EXPECT_GE(r.slowest, r.block_seconds);
}

}  // namespace
}  // namespace korvel::rig
