// The DPF and JUCE plug-ins as the frameworks build them for LV2 (tests/plugins/dpf, tests/plugins/juce),
// through korvel's LV2 host: the Turtle each framework's tool wrote loads, the plug-ins process and
// keep their state, a note makes JuceSynth sound, and DpfPan's editor, DPF's own X11 UI in a binary
// of its own, opens in korvel's window through suil.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/display.h"
#include "host/lv2/adapter.h"
#include "host/lv2/checks.h"
#include "host/run_loop.h"
#include "platform/window.h"
#include "support/window_colours.h"

namespace korvel::host::lv2 {
namespace {

namespace fs = std::filesystem;

// Both steps report their own message, so a bundle that does not load can be told from a URI that
// cannot be created. Either way the result is null and the test has already failed.
std::unique_ptr<Plugin> make(const std::string& bundle, const std::string& uri) {
  auto module = load_bundle(fs::path(KORVEL_FIXTURES) / bundle);
  EXPECT_TRUE(module.ok()) << module.message();
  if (!module) return nullptr;
  auto plugin = (*module)->create(uri);
  EXPECT_TRUE(plugin.ok()) << plugin.message();
  return plugin ? std::move(*plugin) : nullptr;
}

// DPF's build passes every one of korvel's LV2 checks; the name it exports beyond its descriptor
// functions, which LV2 does not forbid, is a note.
TEST(DpfLv2, DpfGainPassesEveryCheckAndItsExtraExportIsANote) {
  const format::Outcome o = format::lv2_checks(fs::path(KORVEL_FIXTURES) / "DpfGain.lv2", "");
  std::vector<std::string> names;
  for (const format::Check& c : o.checks) names.push_back(c.name);
  // The vectors are compared element by element, so the order in which the checks run counts as
  // well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"bundle", "ports", "features", "ui", "state", "lifecycle", "presets"}));
  // gtest evaluates the streamed message only when the expectation fails, so front() is never
  // called on an empty error list.
  EXPECT_TRUE(o.errors().empty()) << o.errors().front().name << ": " << o.errors().front().detail;
  // Fatal, because the next expectation indexes the first warning.
  ASSERT_EQ(o.warnings.size(), 1u);
  EXPECT_THAT(o.warnings[0],
              ::testing::StartsWith("DpfGain.so exports 1 name beyond its descriptor functions (lv2_generate_ttl)"));
  EXPECT_EQ(o.evidence(), "0 errors (built-in, 7 checks, 1 warning)");
}

TEST(DpfLv2, DpfGainTrimsMutesAndKeepsItsState) {
  auto gain = make("DpfGain.lv2", "urn:korvel-tests:dpfgain");
  ASSERT_TRUE(gain);
  ParamInfo trim, mute;
  for (const ParamInfo& p : gain->parameters()) {
    if (p.title == "Trim") trim = p;
    if (p.title == "Mute") mute = p;
  }
  // A title that was not listed leaves its ParamInfo as it was default-made, so both are confirmed
  // before an id is used.
  ASSERT_EQ(trim.title, "Trim");
  ASSERT_EQ(mute.title, "Mute");
  // One step means two positions, so the normalised 1.0 set below is the switch's on position.
  EXPECT_EQ(mute.step_count, 1);
  auto processor = gain->start_processing(48000, 256);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const std::vector<float> in(256, 0.5f);
  std::vector<float> left(256), right(256);
  ASSERT_TRUE((*processor)->process(in, in, left, right, 256, {}, Transport{}));
  // 10^(-6/20) is about 0.501, so an input of 0.5 should come out near 0.251.
  EXPECT_NEAR(left[100], 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-3);  // its -6 dB default
  // Set on the plug-in while its processor is running; the very next block has to carry the
  // change, and by sample 200 the output must be exactly zero.
  gain->set_normalized(mute.id, 1.0);
  ASSERT_TRUE((*processor)->process(in, in, left, right, 256, {}, Transport{}));
  EXPECT_EQ(right[200], 0.0f);

  // Saved with Mute on. The first block above was audible, so Mute is off by default, and a 1.0
  // read from the second instance can only have come from the blob.
  auto state = gain->state();
  ASSERT_TRUE(state.ok()) << state.message();
  auto other = make("DpfGain.lv2", "urn:korvel-tests:dpfgain");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->set_state(*state).ok());
  for (const ParamInfo& p : other->parameters()) {
    if (p.title == "Mute") {
      EXPECT_EQ(p.value, 1.0);
    }
  }
}

TEST(DpfLv2, DpfPansEditorOpensInKorvelsWindowAndGoesAgain) {
  KORVEL_NEEDS_DISPLAY();
  auto pan = make("DpfPan.lv2", "urn:korvel-tests:dpfpan");
  ASSERT_TRUE(pan);
  const std::string title = "DpfPan.lv2 editor";
  // Pixel keeping is switched on only around the opening of the editor, and off again before the
  // result is asserted, so a failed open cannot leave it on for later tests.
  platform::keep_window_pixels(platform::display_keeps_window_pixels());
  auto editor = pan->open_editor(title, {});
  platform::keep_window_pixels(false);
  ASSERT_TRUE(editor.ok()) << editor.message();
  // The editor needs the run loop to turn before it can show and draw anything, so events are
  // pumped for half a second before the window is looked at.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) pump(0.02);
  const auto size = (*editor)->size();
  EXPECT_GT(size.first, 0);
  EXPECT_GT(size.second, 0);
  // The window is looked up by its title, the same string that was given to open_editor, and the
  // lookup after close() must find nothing.
  const auto window = platform::window_titled(title);
  ASSERT_TRUE(window.has_value());
  auto picture = platform::capture_window(*window);
  ASSERT_TRUE(picture.ok()) << picture.message();
  // An empty window would be one flat colour, so two or more show that something was drawn.
  EXPECT_GE(::korvel::testing::colours_in(*picture), 2u) << "DPF's editor drew into korvel's window";
  (*editor)->close();
  EXPECT_FALSE(platform::window_titled(title).has_value());
  // The plug-in is ended only after its editor has closed.
  pan->end();
}

// Takes absolute values, so a negative swing counts as much as a positive one; an empty buffer
// gives 0.
float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float x : samples) p = std::max(p, std::fabs(x));
  return p;
}

TEST(JuceLv2, JuceGainPassesItsInputAndKeepsItsState) {
  auto gain = make("JuceGain.lv2", "https://korvel.dev/plugins/juce-gain");
  ASSERT_TRUE(gain);
  EXPECT_FALSE(gain->parameters().empty());
  auto processor = gain->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const std::vector<float> in(512, 0.25f);
  std::vector<float> left(512), right(512);
  // Only the fourth block is left in the buffers afterwards, so the value checked is from well
  // after the start and not from the first samples.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE((*processor)->process(in, in, left, right, 512, {}, Transport{}));
  EXPECT_NEAR(left[300], 0.25f, 1e-3);  // Gain 0 dB, Mix 100 %, Clean
  auto state = gain->state();
  ASSERT_TRUE(state.ok()) << state.message();
  auto other = make("JuceGain.lv2", "https://korvel.dev/plugins/juce-gain");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->set_state(*state).ok());
}

TEST(JuceLv2, ANoteMakesJuceSynthSound) {
  auto synth = make("JuceSynth.lv2", "https://korvel.dev/plugins/juce-synth");
  ASSERT_TRUE(synth);
  EXPECT_TRUE(synth->has_event_input());
  auto processor = synth->start_processing(48000, 512);
  ASSERT_TRUE(processor.ok()) << processor.message();
  const std::vector<float> in(512, 0.0f);
  std::vector<float> left(512), right(512);
  ASSERT_TRUE((*processor)->process(in, in, left, right, 512, {}, Transport{}));
  // Exact silence is the baseline: without it, the loudness check at the end could pass on sound
  // that no note caused.
  EXPECT_EQ(peak(left), 0.0f);
  const MidiEvent note[] = {MidiEvent::note_on(0, 69, 100, 0)};
  float loudest = 0;
  for (int i = 0; i < 4; ++i) {
    // Both branches are written out as spans because an array and an empty list have no common
    // type for the conditional. Only the first block carries the note, so it is struck once and
    // never released.
    ASSERT_TRUE((*processor)->process(in, in, left, right, 512, i == 0 ? std::span<const MidiEvent>(note) : std::span<const MidiEvent>(),
                                      Transport{}));
    loudest = std::max(loudest, peak(left));
  }
  EXPECT_GT(loudest, 0.01f);
}

}  // namespace
}  // namespace korvel::host::lv2
