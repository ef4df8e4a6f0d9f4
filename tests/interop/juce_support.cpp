/*
 * Loads the JUCE fixtures and drives them block by block for the interop tests, then measures what
 * comes out. An instance comes from a loaded module, and a processor started from it goes to the
 * run helpers, whose output feeds the peak and pitch measurements. Helpers that can fail record a
 * gtest failure and return an empty result, which stops nothing by itself, so each caller has to
 * check it. The parameter helpers work on a list already read from an instance and return copies,
 * which do not follow later changes.
 */
#include "interop/juce_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::interop {

std::shared_ptr<const host::vst3::Loaded> load_juce(const std::string& name) {
  auto loaded = host::vst3::load(fixture(name));
  if (!loaded) {
    ADD_FAILURE() << loaded.message()
                  << " (the JUCE fixtures are built from tests/plugins/juce when JUCE 7 is installed: "
                     "juce-modules-source, see scripts/deps)";
    return nullptr;
  }
  return *loaded;
}

std::unique_ptr<host::vst3::Instance> make_juce(const std::string& name) {
  auto module = load_juce(name);
  if (!module) return nullptr;
  // Exactly one class is required, so that taking the front of the list is never a choice between
  // several.
  const auto listed = host::vst3::classes(*module);
  if (listed.size() != 1) {
    ADD_FAILURE() << name << " lists " << listed.size() << " audio classes";
    return nullptr;
  }
  auto made = host::vst3::Instance::create(module, listed.front().cid);
  if (!made) {
    ADD_FAILURE() << made.message();
    return nullptr;
  }
  return std::move(*made);
}

// The match is exact. It returns a copy because callers pass a temporary list, as in
// param_titled(instance.parameters(), title), and a pointer into that would dangle.
std::optional<host::ParamInfo> param_titled(const std::vector<host::ParamInfo>& params, const std::string& title) {
  for (const auto& p : params)
    if (p.title == title) return p;
  return std::nullopt;
}

std::int32_t vst3_flags(const host::ParamInfo& p) {
  using PI = vst3::ParameterInfo;
  // An automatable bypass switch gives 1 | 1 << 16 = 65537, which is what the parameter tests
  // expect of JUCE's Bypass.
  return (p.can_automate ? PI::kCanAutomate : 0) | (p.read_only ? PI::kIsReadOnly : 0) | (p.hidden ? PI::kIsHidden : 0) |
         (p.bypass ? PI::kIsBypass : 0);
}

std::vector<host::ParamInfo> automatable_of(const std::vector<host::ParamInfo>& params) {
  std::vector<host::ParamInfo> out;
  for (const auto& p : params)
    if (p.automatable()) out.push_back(p);
  return out;
}

std::vector<host::ParamInfo> midi_cc_of(const std::vector<host::ParamInfo>& params) {
  std::vector<host::ParamInfo> out;
  for (const auto& p : params)
    if (p.title.rfind("MIDI CC ", 0) == 0) out.push_back(p);
  return out;
}

Audio sine(double hz, float level, double rate, std::size_t frames) {
  Audio a{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t i = 0; i < frames; ++i) {
    // The phase is worked out from the index, not accumulated, so rounding does not build up over
    // long signals. Each call starts at phase zero.
    const float v = level * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    a.left[i] = v;
    a.right[i] = v;
  }
  return a;
}

// The block size must be above zero, or the loop would never advance, and both input channels must
// be equally long. The proc keeps its state between calls, so a note started in one run sounds on
// into the next, while the transport position starts at 0 again.
std::optional<Audio> run(host::vst3::Proc& proc, const Audio& input, std::size_t block,
                         std::span<const host::MidiEvent> first_block_events) {
  const std::size_t frames = input.left.size();
  Audio out{std::vector<float>(frames), std::vector<float>(frames)};
  host::Transport transport;
  transport.valid = true;
  transport.playing = true;
  transport.tempo = 120;
  transport.rate = proc.sample_rate();
  for (std::size_t at = 0; at < frames; at += block) {
    // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and then 488.
    const std::size_t n = std::min(block, frames - at);
    transport.sample_position = static_cast<std::int64_t>(at);
    const auto events = at == 0 ? first_block_events : std::span<const host::MidiEvent>{};
    const bool accepted = proc.process(std::span(input.left).subspan(at, n), std::span(input.right).subspan(at, n),
                                       std::span(out.left).subspan(at, n), std::span(out.right).subspan(at, n), n,
                                       events, transport);
    if (!accepted) {
      ADD_FAILURE() << "the block at sample " << at << " was refused";
      return std::nullopt;
    }
  }
  return out;
}

std::optional<Audio> run_silence(host::vst3::Proc& proc, std::size_t frames, std::size_t block,
                                 std::span<const host::MidiEvent> first_block_events) {
  const Audio quiet{std::vector<float>(frames), std::vector<float>(frames)};
  return run(proc, quiet, block, first_block_events);
}

float peak(const Audio& audio, std::size_t from) {
  float p = 0;
  // A start at or past the end gives 0.
  for (std::size_t i = from; i < audio.left.size(); ++i)
    p = std::max({p, std::fabs(audio.left[i]), std::fabs(audio.right[i])});
  return p;
}

// A sample of exactly zero counts as risen, so -0.1, 0, 0.1 is one crossing, not two. The start
// must lie before the end of the signal, or the duration is not positive. For 48000 frames at 48
// kHz measured from 4800, the span is 0.9 s and a 440 Hz sine crosses about 396 times; one
// crossing more or less moves the result by about 1.1 Hz.
double rising_crossings_per_second(const Audio& audio, double rate, std::size_t from) {
  std::size_t crossings = 0;
  for (std::size_t i = from + 1; i < audio.left.size(); ++i)
    if (audio.left[i - 1] < 0 && audio.left[i] >= 0) ++crossings;
  const double seconds = static_cast<double>(audio.left.size() - from) / rate;
  return static_cast<double>(crossings) / seconds;
}

}  // namespace korvel::interop
