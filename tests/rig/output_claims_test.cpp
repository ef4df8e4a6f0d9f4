// The measures that hold what a plug-in says of its output against the output: on hand-made buffers,
// each shows the fault it exists to catch and passes the sound that is right.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rig/output_claims.h"

namespace korvel::rig {
namespace {

using ::testing::HasSubstr;

constexpr double kTwoPi = 6.283185307179586;

std::vector<float> sine(std::size_t n, double amplitude = 0.25, double per_sample = 220.0 / 48000.0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(amplitude * std::sin(kTwoPi * per_sample * static_cast<double>(i)));
  return out;
}

std::vector<float> delayed(const std::vector<float>& x, std::size_t by) {
  std::vector<float> out(x.size(), 0.0f);
  for (std::size_t i = by; i < x.size(); ++i) out[i] = x[i - by];
  return out;
}

TEST(BypassResidual, TheInputDelayedByItsLatencyIsNoResidualAndAnyOtherDelayIs) {
  const std::vector<float> in = sine(4800);
  struct Row {
    std::size_t output_delay, reported;
    bool matches;
  };
  for (const Row row : {Row{0, 0, true}, Row{64, 64, true}, Row{0, 64, false}, Row{64, 0, false}, Row{63, 64, false}}) {
    SCOPED_TRACE(testing::Message() << "delayed " << row.output_delay << ", reported " << row.reported);
    const std::vector<float> out = delayed(in, row.output_delay);
    const Residual r = residual_from_delayed(out, out, in, row.reported);
    EXPECT_EQ(r.peak <= amplitude_of_db(-90) * 0.25, row.matches) << r.peak;
  }
  // A NaN on one side is the largest difference there is, at its sample.
  std::vector<float> right = in;
  right[1000] = std::nanf("");
  const Residual nan = residual_from_delayed(in, right, in, 0);
  EXPECT_TRUE(std::isinf(nan.peak));
  EXPECT_EQ(nan.at, 1000u);
}

// A switch at sample 2455 (near a peak of the tone) between a sound 6 dB down and the input itself: a jump clicks, a 10 ms
// crossfade does not, and neither does a jump between two sounds that are the same.
TEST(BypassClick, AJumpAtTheSwitchRisesAboveTheRestAndACrossfadeDoesNot) {
  const std::vector<float> in = sine(9600);
  const std::size_t at = 2455;
  const auto switched = [&](double wet, std::size_t ramp) {
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      const double mix = i < at ? 0.0 : ramp == 0 ? 1.0 : std::min(1.0, static_cast<double>(i - at) / static_cast<double>(ramp));
      out[i] = static_cast<float>(in[i] * (wet * (1 - mix) + mix));
    }
    return out;
  };
  const std::size_t switches[] = {at};
  const float bound = static_cast<float>(amplitude_of_db(-40));
  const ClickRise jump = click_rise(switched(0.5, 0), switched(0.5, 0), switches, 1, 2400, 0);
  EXPECT_GT(jump.rise, bound);
  EXPECT_GE(jump.at, at);
  EXPECT_LT(jump.at, at + 2400);
  EXPECT_LT(click_rise(switched(0.5, 480), switched(0.5, 480), switches, 1, 2400, 0).rise, bound);
  EXPECT_LT(click_rise(switched(1.0, 0), switched(1.0, 0), switches, 1, 2400, 0).rise, bound);
  // The tone's own largest change from one sample to the next is what "elsewhere" holds.
  EXPECT_NEAR(jump.elsewhere, 0.25 * kTwoPi * 220.0 / 48000.0, 1e-4);
}

WatchedBlock block(host::BlockReport::Marks marks, std::uint64_t marked, std::vector<float> left, std::vector<float> right,
                   bool input_silent = false, host::BlockReport::Answer answer = host::BlockReport::Answer::unsaid) {
  host::BlockReport report;
  report.marks = marks;
  report.answer = answer;
  report.output_channels = 2;
  report.output_marked = marked;
  return watch_block(report, left, right, 0, input_silent);
}

TEST(SilenceMarks, AMarkMustHoldOfItsChannelAndAnUnmarkedLoudChannelIsFine) {
  using Marks = host::BlockReport::Marks;
  const std::vector<float> zeros(512, 0.0f), loud = sine(512), level(512, 0.5f);
  const float limit = static_cast<float>(amplitude_of_db(-90));
  struct Row {
    const char* name;
    WatchedBlock b;
    const char* broken;  // words of the finding, or "" when every mark holds
  };
  const Row rows[] = {
      {"silent marked silent", block(Marks::silent, 3, zeros, zeros), ""},
      {"loud left unmarked, silent right marked", block(Marks::silent, 2, loud, zeros), ""},
      {"loud right marked silent", block(Marks::silent, 2, zeros, loud), "output channel 1 (right) silent, yet it peaks at -12.0 dB"},
      {"a level marked constant", block(Marks::constant, 3, level, level), ""},
      {"a level marked silent", block(Marks::silent, 1, level, zeros), "channel 0 (left) silent"},
      {"a tone marked constant", block(Marks::constant, 1, loud, zeros), "constant, yet its samples stray"},
      // The rig hears two channels: a mark on a third is not held against either.
      {"a third channel marked", block(Marks::silent, 4, loud, loud), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WatchedBlock blocks[] = {row.b};
    const auto broken = broken_mark(blocks, limit);
    if (*row.broken == '\0') {
      EXPECT_FALSE(broken) << *broken;
    } else {
      ASSERT_TRUE(broken);
      EXPECT_THAT(*broken, HasSubstr(row.broken));
    }
  }
  // A format with no marks leaves every block unmarked, and says so.
  const WatchedBlock none[] = {block(Marks::none, 0, loud, loud)};
  EXPECT_FALSE(marks_known(none));
  // Fed silence and silent, a block marked or not tells whether a host could skip what follows.
  const WatchedBlock quiet_marked[] = {block(Marks::silent, 3, zeros, zeros, true)};
  const WatchedBlock quiet_unmarked[] = {block(Marks::silent, 0, zeros, zeros, true)};
  EXPECT_TRUE(marked_when_silent(quiet_marked));
  EXPECT_FALSE(marked_when_silent(quiet_unmarked));
}

TEST(Sleep, ABlockAHostCouldSkipAfterSleepMustBeSilentUntilSoundComesIn) {
  using Marks = host::BlockReport::Marks;
  using Answer = host::BlockReport::Answer;
  const std::vector<float> zeros(512, 0.0f), loud = sine(512), tail = sine(512, 0.01);
  const float limit = static_cast<float>(amplitude_of_db(-90));
  const auto b = [&](bool silent_in, const std::vector<float>& out, Answer a) {
    return block(Marks::constant, 0, out, out, silent_in, a);
  };
  // Asleep while fed sound asks nothing of the blocks fed sound, and a request ends with sound.
  const WatchedBlock woken[] = {b(false, loud, Answer::sleep), b(false, loud, Answer::go_on), b(true, zeros, Answer::sleep),
                                b(true, zeros, Answer::sleep), b(false, loud, Answer::go_on), b(true, tail, Answer::go_on)};
  EXPECT_FALSE(loud_after_sleep(woken, limit));
  EXPECT_EQ(sleeps(woken), 3u);
  EXPECT_TRUE(answers_known(woken));
  // A tail after it asked, fed silence as before, is sound a sleeping host drops.
  const WatchedBlock cut[] = {b(false, loud, Answer::go_on), b(true, tail, Answer::sleep), b(true, tail, Answer::sleep)};
  const auto found = loud_after_sleep(cut, limit);
  ASSERT_TRUE(found);
  EXPECT_THAT(*found, HasSubstr("block 1 asked to sleep"));
  EXPECT_THAT(*found, HasSubstr("yet block 2"));
}

TEST(PlacedChanges, EarlyFailsWithItsOffsetLateOnABlockStartFailsAndTheRestAreNotes) {
  constexpr std::size_t kBlock = 512;
  const auto change = [](std::optional<std::size_t> first) {
    PlacedChange c;
    c.title = "Trim";
    c.block = 4;
    c.block_start = 4 * kBlock;
    c.offset = 300;
    c.first = first;
    return c;
  };
  struct Row {
    const char* name;
    std::optional<std::size_t> first;
    std::size_t latency;
    const char* failure;  // "" for a pass
    std::size_t notes;
    bool early = false;  // the failure is of a change heard before its sample
  };
  const Row rows[] = {
      {"at its sample", 4 * kBlock + 300, 0, "", 0},
      {"a ramp starting a few samples after", 4 * kBlock + 301, 0, "", 0},
      {"at its block's start", 4 * kBlock, 0, "applied at the start of its block, not at its offset", 0, true},
      {"early inside its block", 4 * kBlock + 256, 0, "changed the output from sample 256 of it, 44 samples early", 0, true},
      {"at the next block's start", 5 * kBlock, 0, "", 0},
      {"two blocks late, on a block's start", 6 * kBlock, 0, "held back to the start of a later block", 0},
      {"late by its latency", 4 * kBlock + 300 + 64, 64, "", 0},
      {"two blocks and its latency late, on a block's start", 6 * kBlock + 64, 64, "held back to the start of a later block", 0},
      {"two blocks late, inside a block", 6 * kBlock + 7, 0, "", 1},
      {"never heard", std::nullopt, 0, "", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PlacedChange changes[] = {change(row.first)};
    std::vector<std::string> notes;
    bool early = false;
    const auto verdict = changes_in_place(changes, kBlock, row.latency, false, notes, early);
    EXPECT_EQ(early, row.early);
    if (*row.failure == '\0') {
      EXPECT_TRUE(verdict.ok()) << verdict.message();
    } else {
      ASSERT_FALSE(verdict.ok());
      EXPECT_THAT(verdict.message(), HasSubstr(row.failure));
      EXPECT_THAT(verdict.message(), HasSubstr("\"Trim\" moved at sample 300 of block 4"));
    }
    EXPECT_EQ(notes.size(), row.notes);
  }
}

// Where a format's points are samples of a linear curve, a plug-in may ramp toward a point from its
// block's start: heard early, a change fails only when it had already made most of its way.
TEST(PlacedChanges, WherePointsMayBeRampedTowardOnlyAChangeMadeAtTheBlocksStartFails) {
  constexpr std::size_t kBlock = 512;
  struct Row {
    const char* name;
    std::size_t first;
    std::optional<float> share;
    bool fails;
  };
  const Row rows[] = {
      {"a ramp from the block's start", 4 * kBlock + 1, 0.2f, false},
      {"made whole at the block's start", 4 * kBlock, 1.0f, true},
      {"early with nothing to measure it by", 4 * kBlock, std::nullopt, false},
      {"at its sample", 4 * kBlock + 300, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlacedChange c;
    c.title = "Gain";
    c.block = 4;
    c.block_start = 4 * kBlock;
    c.offset = 300;
    c.first = row.first;
    c.early_share = row.share;
    const PlacedChange changes[] = {c};
    std::vector<std::string> notes;
    bool early = false;
    const auto verdict = changes_in_place(changes, kBlock, 0, true, notes, early);
    EXPECT_EQ(verdict.ok(), !row.fails) << (verdict.ok() ? *verdict : verdict.message());
    EXPECT_EQ(early, row.fails);
    if (row.fails) {
      EXPECT_THAT(verdict.message(), HasSubstr("had made 100 % of its change by sample 75 of the block"));
    }
  }
  // The share: a render that is the start-of-block one is all of it, the plain one none of it.
  const std::vector<float> plain = sine(1000), early = delayed(plain, 3);
  EXPECT_FLOAT_EQ(*share_of_change(early, early, plain, plain, early, early, 0, 100, 1e-6f), 1.0f);
  EXPECT_FLOAT_EQ(*share_of_change(plain, plain, plain, plain, early, early, 0, 100, 1e-6f), 0.0f);
  EXPECT_FALSE(share_of_change(plain, plain, plain, plain, plain, plain, 0, 100, 1e-6f));
}

TEST(PlacedChanges, TheFirstDifferenceIsTheFirstSampleEitherSideMovesPastTheLimit) {
  const std::vector<float> a = sine(1000);
  std::vector<float> b = a, c = a;
  b[700] += 1e-7f;  // below the limit
  c[640] += 0.01f;
  EXPECT_FALSE(first_difference(a, a, b, b, 1e-6f));
  EXPECT_EQ(first_difference(a, a, a, c, 1e-6f), std::optional<std::size_t>(640));
  EXPECT_FLOAT_EQ(largest_difference(a, a, c, a), 0.01f);
}

}  // namespace
}  // namespace korvel::rig
