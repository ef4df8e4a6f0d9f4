// Shared helpers of the interop tests: the two plug-ins built with JUCE
// (tests/plugins/juce), loaded and driven through korvel's own host code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/vst3/instance.h"
#include "host/vst3/module.h"
#include "host/vst3/proc.h"
#include "support/fixtures.h"

namespace korvel::interop {

using ::korvel::testing::fixture;

// Loads a JUCE fixture; fails the calling test (saying how the bundles are made) when it
// does not load.
std::shared_ptr<const host::vst3::Loaded> load_juce(const std::string& name);

// Creates an instance of the fixture's only audio class; null (with a test failure) when it
// cannot be made.
std::unique_ptr<host::vst3::Instance> make_juce(const std::string& name);

// The first listed parameter with this title.
std::optional<host::ParamInfo> param_titled(const std::vector<host::ParamInfo>& params, const std::string& title);

// The VST3 flags the interface carries (can automate, read-only, hidden, bypass) as the plug-in set them.
std::int32_t vst3_flags(const host::ParamInfo& p);

// The parameters a host may automate (flags: can automate, not read-only, not hidden).
std::vector<host::ParamInfo> automatable_of(const std::vector<host::ParamInfo>& params);

// The parameters JUCE adds to emulate MIDI controllers ("MIDI CC <channel>|<number>").
std::vector<host::ParamInfo> midi_cc_of(const std::vector<host::ParamInfo>& params);

// Stereo audio in and out of a run of blocks.
struct Audio {
  std::vector<float> left, right;
};

// A sine of `level` at `hz` on both channels.
Audio sine(double hz, float level, double rate, std::size_t frames);

// Runs `input` through the proc in blocks of `block` frames; the events are given with the
// first block. Answers the output, or nothing (with a test failure) when a block is refused.
std::optional<Audio> run(host::vst3::Proc& proc, const Audio& input, std::size_t block,
                         std::span<const host::MidiEvent> first_block_events = {});

// Silence in, `frames` out.
std::optional<Audio> run_silence(host::vst3::Proc& proc, std::size_t frames, std::size_t block,
                                 std::span<const host::MidiEvent> first_block_events = {});

// The largest absolute sample of both channels, from `from` on.
float peak(const Audio& audio, std::size_t from = 0);

// Rising zero crossings of the left channel per second, from `from` on: the pitch of a sine.
double rising_crossings_per_second(const Audio& audio, double rate, std::size_t from = 0);

}  // namespace korvel::interop
