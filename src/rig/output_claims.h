// What a plug-in tells its host of its output, held against the output: the measures of the bypass,
// the silence marks and sleep, and the changes placed at a sample, on renders already made. Pure
// functions of samples and reports, so that each can be shown on a few hand-made buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/block.h"

namespace korvel::rig {

// A level in dB as a linear amplitude: -90 gives 3.16e-5.
double amplitude_of_db(double db);

// --- Bypass

// How far the output strays from the input delayed by `latency` samples (the samples before it being
// silence): the largest difference on either side, and the sample where it is.
struct Residual {
  float peak = 0;
  std::size_t at = 0;
};
Residual residual_from_delayed(std::span<const float> out_left, std::span<const float> out_right,
                               std::span<const float> input, std::size_t latency);

// The output's change from one sample to the next around each switch (from `before` samples before
// it to `after` samples after it), against its largest change elsewhere: the larger rise above it,
// and the sample of the largest change around a switch.
struct ClickRise {
  float rise = 0;        // the change around a switch, less the largest change elsewhere; 0 when none is larger
  float elsewhere = 0;   // the largest change from one sample to the next away from the switches
  std::size_t at = 0;    // the sample of the largest change around a switch
};
ClickRise click_rise(std::span<const float> left, std::span<const float> right, std::span<const std::size_t> switches,
                     std::size_t before, std::size_t after, std::size_t skip_start);

// --- Silence marks and sleep

// What one block of a watched render held and what the plug-in said of it.
struct WatchedBlock {
  host::BlockReport report;
  std::size_t start = 0;           // its first sample in the watched renders together
  bool input_silent = false;       // the rig fed silence and no event
  std::array<float, 2> peak{};     // per side: the largest absolute sample
  std::array<float, 2> spread{};   // per side: the largest distance of a sample from the block's first
};
WatchedBlock watch_block(const host::BlockReport& report, std::span<const float> left, std::span<const float> right,
                         std::size_t start, bool input_silent);

// Whether any block carries marks of the format (a format with none leaves every block unmarked).
bool marks_known(std::span<const WatchedBlock> blocks);
// The first block whose marked output channel (of the two the rig hears) does not hold what its mark
// says, within `limit` of amplitude: a silent one must peak below it, a constant one stay within it
// of its first sample. Nothing when every mark holds.
std::optional<std::string> broken_mark(std::span<const WatchedBlock> blocks, float limit);
// Whether the plug-in marked any output channel in a block.
bool any_marked(std::span<const WatchedBlock> blocks);
// Whether it marked an output channel in a block fed silence whose output it left silent.
bool marked_when_silent(std::span<const WatchedBlock> blocks);

// Whether the format lets a plug-in answer a block with whether it must go on being called.
bool answers_known(std::span<const WatchedBlock> blocks);
// How many blocks the plug-in answered with sleep.
std::size_t sleeps(std::span<const WatchedBlock> blocks);
// The first block a host could skip once the plug-in asked to sleep (its input silence, and each one
// since the request silence too) whose output peaks at or above `limit`. Nothing when every one is silent.
std::optional<std::string> loud_after_sleep(std::span<const WatchedBlock> blocks, float limit);

// --- Changes placed at a sample

// The first sample (either side) where two renders differ by more than `limit`; nothing when they
// never do. Renders of different lengths are compared over the shorter.
std::optional<std::size_t> first_difference(std::span<const float> a_left, std::span<const float> a_right,
                                            std::span<const float> b_left, std::span<const float> b_right,
                                            float limit);
// The largest difference between two renders, either side.
float largest_difference(std::span<const float> a_left, std::span<const float> a_right, std::span<const float> b_left,
                         std::span<const float> b_right);

// One parameter moved at a sample inside a block, and where the output first showed it.
struct PlacedChange {
  std::string title;
  std::size_t block = 0;          // the block's index from 0
  std::size_t block_start = 0;    // its first sample
  std::size_t offset = 0;         // the change's sample inside it
  std::optional<std::size_t> first;  // the first sample that differs from the render without it
  // How far the output had gone toward the change by the first quarter of the way to its sample: the
  // largest difference from the render without it there, over the same from a render with the change
  // at the block's first sample (1: the whole change); nothing when that render is not measured or
  // shows no change there.
  std::optional<float> early_share;
};

// The share of a change made at the block's first sample that a render carries over samples from..to-1:
// its largest difference from `plain` there over that of `at_start`; nothing when `at_start` shows none
// above `limit`.
std::optional<float> share_of_change(std::span<const float> left, std::span<const float> right,
                                     std::span<const float> plain_left, std::span<const float> plain_right,
                                     std::span<const float> at_start_left, std::span<const float> at_start_right,
                                     std::size_t from, std::size_t to, float limit);

// The verdict on the changes: a change heard before its sample fails, named with its offset (and,
// when it was heard from the block's first sample, as a change applied at the start of its block);
// where the format's points may be ramped toward (`ramps`), one heard before its sample fails only
// when it had gone more than half the way by its early share, and is otherwise a ramp that passes;
// one first heard more than a block (and the latency) after its sample, on the first sample of a
// later block, fails as a change held back to a block's start. `notes` gets a change first heard
// later than that elsewhere in a block, and the changes not heard at all. `early` says whether the
// failure is of a change heard before its sample (which no format makes a host's due: a finding).
Result<std::string> changes_in_place(std::span<const PlacedChange> changes, std::size_t block, std::size_t latency,
                                     bool ramps, std::vector<std::string>& notes, bool& early);

}  // namespace korvel::rig
