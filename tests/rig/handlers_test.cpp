// The step handlers: captures in, notes and messages out, on the Gain plug-in.
#include <regex>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "rack_steps/rack_steps.h"
#include "rig/handlers.h"
#include "rig/world.h"
#include "world_fixture_support.h"

namespace korvel::rig::handlers {
namespace {

using testing::fixture;

std::string text_of(const Result<std::string>& r) { return r.ok() ? r.value() : r.message(); }

#define EXPECT_NOTE(call, text)                    \
  do {                                             \
    const auto result_ = (call);                   \
    EXPECT_TRUE(result_.ok()) << text_of(result_); \
    EXPECT_EQ(text_of(result_), text);             \
  } while (0)

#define EXPECT_FAILS(call, text)                   \
  do {                                             \
    const auto result_ = (call);                   \
    EXPECT_FALSE(result_.ok()) << text_of(result_); \
    EXPECT_EQ(text_of(result_), text);             \
  } while (0)

TEST(Handlers, SettingUpAndRendering) {
  World world(fixture("Gain"), std::nullopt, std::nullopt);
  EXPECT_FAILS(rendered_with_tone(world, {"1"}), "the plug-in is not loaded: a Given step is missing");
  EXPECT_FAILS(render_kept(world, {"first"}), "nothing has been rendered: a When step is missing");

  const auto note = loaded(world, {});
  ASSERT_TRUE(note) << note.message();
  EXPECT_TRUE(std::regex_match(note.value(), std::regex("Gain by korvel, 1\\.0\\.0 in [0-9]+ ms"))) << note.value();

  EXPECT_FAILS(runs_at(world, {"48000", "five"}), "\"five\" is not a number");
  EXPECT_FAILS(runs_at(world, {"48000", "2048"}), "a block of 2048 samples is outside what the rig renders (1 to 1024)");
  EXPECT_NOTE(runs_at(world, {"48000", "512.9"}), "48000 Hz, 512 samples");  // whole numbers truncate
  EXPECT_NOTE(runs_at(world, {"44100.5", "256"}), "44100.5 Hz, 256 samples");
  EXPECT_NOTE(runs_at(world, {"48000", "512"}), "48000 Hz, 512 samples");

  EXPECT_NOTE(transport(world, {"stopped"}), "stopped");
  EXPECT_FALSE(world.playing);
  EXPECT_FAILS(transport(world, {"Playing"}), "the transport is playing or stopped, not \"Playing\"");
  EXPECT_NOTE(transport(world, {"playing"}), "playing");
  EXPECT_TRUE(world.playing);

  EXPECT_NOTE(chord(world, {"+60"}), "notes +60");
  EXPECT_EQ(world.chord_notes, std::vector<std::uint8_t>{60});
  EXPECT_FAILS(chord(world, {"60,,64"}), "\"60,,64\" is not a list of MIDI note numbers (0 to 127) separated by commas");
  EXPECT_FAILS(chord(world, {"128"}), "\"128\" is not a list of MIDI note numbers (0 to 127) separated by commas");
  EXPECT_EQ(world.chord_notes, std::vector<std::uint8_t>{60});

  EXPECT_NOTE(rendered_with_tone(world, {"1"}), "94 blocks, peak -12.0 dB");
  EXPECT_NOTE(render_kept(world, {"first"}), "kept as first");
  EXPECT_NOTE(rendered_silence(world, {"0.5"}), "47 blocks, peak -inf dB");
  EXPECT_FAILS(differs_by_less(world, {"first", "-80"}), "the renders are different lengths: 24064 and 48128 samples");
  EXPECT_NOTE(rendered_with_tone(world, {"1"}), "94 blocks, peak -12.0 dB");
  EXPECT_NOTE(differs_by_less(world, {"first", "-80"}), "identical");
  EXPECT_FAILS(differs_by_less(world, {"second", "-80"}), "no render was kept as \"second\"");
  EXPECT_FAILS(differs_by_less(world, {"first", "low"}), "\"low\" is not a number");

  EXPECT_NOTE(rendered_repeatedly(world, {"0.1", "3"}), "3 runs of 10 blocks, peak -12.0 dB");
  EXPECT_FAILS(rendered_repeatedly(world, {"0.1", "0"}), "a render needs at least one run");
  EXPECT_FAILS(rendered_repeatedly(world, {"0.1", "-2"}), "a render needs at least one run");
}

TEST(Handlers, ParametersAndState) {
  World world(fixture("Gain"), std::nullopt, std::nullopt);
  ASSERT_TRUE(loaded(world, {}));
  EXPECT_FAILS(state_restored(world, {}), "no state was kept: a When step is missing");
  EXPECT_FAILS(params_as_kept(world, {"0.0001"}),
               "no parameter values were noted: the plug-in lists none, or the state was never kept");
  EXPECT_FAILS(randomised(world, {"seven"}), "\"seven\" is not a number");
  EXPECT_NOTE(randomised(world, {"7"}), "3 parameters set");
  EXPECT_NOTE(state_kept(world, {}), "68 bytes, 6 parameters noted");
  const auto again = reloaded(world, {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::regex_match(again.value(), std::regex("a new instance in [0-9]+ ms"))) << again.value();
  EXPECT_NOTE(state_restored(world, {}), "restored");
  // Meter and Connected are read-only: outputs of the plug-in, left out of the comparison.
  EXPECT_NOTE(params_as_kept(world, {"0.0001"}), "4 parameters identical");
  EXPECT_NOTE(swept(world, {}), "3 parameters, 18 blocks");
}

TEST(Handlers, ChecksReadTheWorldAndTheirLimits) {
  World world(fixture("Gain"), std::nullopt, std::nullopt);
  EXPECT_FAILS(all_finite(world, {}), "nothing has been rendered: a When step is missing");
  EXPECT_FAILS(best_run_under_budget(world, {}), "no repeated render was made: a When step is missing");
  EXPECT_FAILS(memory_trend_under(world, {"0.5"}), "the editor was never cycled: a When step is missing");
  EXPECT_FAILS(validator_clean(world, {}), "the validator was not run: a When step is missing");
  ASSERT_TRUE(loaded(world, {}));
  EXPECT_FAILS(loaded_within(world, {"0"}), fmt::format("it took {:.0f} ms, the limit is 0 ms", world.load_ms));
  EXPECT_FAILS(loaded_within(world, {"five"}), "\"five\" is not a number");
  EXPECT_TRUE(loaded_within(world, {"5"}));
  ASSERT_TRUE(rendered_with_tone(world, {"0.5"}));
  EXPECT_NOTE(all_finite(world, {}), "clean");
  EXPECT_NOTE(none_refused(world, {}), "47 blocks");
  EXPECT_NOTE(quieter_than(world, {"-6"}), "-12.0 dB");
  EXPECT_FAILS(louder_than(world, {"-6"}), "the peak is -12.0 dB, it should be above -6 dB");
  EXPECT_FAILS(quieter_than(world, {"loud"}), "\"loud\" is not a number");
  EXPECT_TRUE(render_cost_under(world, {"1000"}));
  EXPECT_TRUE(slowest_under(world, {"100000"}));
  EXPECT_TRUE(steady_under(world, {"1000"}));
  EXPECT_TRUE(steady_under_budget(world, {}));

  world.cpu_budget = 1000;
  ASSERT_TRUE(rendered_repeatedly(world, {"0.6", "2"}));
  const auto budget = best_run_under_budget(world, {});
  ASSERT_TRUE(budget) << budget.message();
  EXPECT_NE(budget.value().find("a block of 512 (4 notes; runs: "), std::string::npos) << budget.value();
  EXPECT_NE(budget.value().find(" [budget raised to 1000 %]"), std::string::npos) << budget.value();
  EXPECT_TRUE(best_run_under(world, {"1000"}));
  EXPECT_TRUE(best_p99_under(world, {"100000"}));
  const auto p99 = best_p99_under(world, {"0"});
  ASSERT_FALSE(p99);
  EXPECT_TRUE(std::regex_match(p99.message(), std::regex("the 99th-percentile block took [0-9]+ % of its length in "
                                                         "the best run, the limit is 0 %")))
      << p99.message();
}

TEST(Handlers, ValidatorStepStoresItsOutcome) {
  World world(fixture("Gain"), std::nullopt, std::nullopt);
  const auto note = validator_run(world, {});
  ASSERT_TRUE(note);  // never fails
  EXPECT_FALSE(note.value().empty());
  EXPECT_EQ(world.validator_runs(), 1u);
  ASSERT_TRUE(world.validator_outcome());
  EXPECT_EQ((*world.validator_outcome())["kind"], "format");
  TelemetryMark mark;
  const Json items = world.telemetry_since(mark);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["kind"], "format");
}

TEST(Handlers, PlateAndRackStepsNameTheStepTheyMiss) {
  rack_steps::give();  // as a scenario child does: the rack steps live above the rig
  World world(fixture("Gain"), std::nullopt, std::nullopt);
  EXPECT_FAILS(editor_cycled(world, {"10"}), "the plug-in is not loaded: a Given step is missing");
  EXPECT_FAILS(plate_read(world, {}), "no plate folder was given: pass --plate <folder>");
  EXPECT_FAILS(plate_checked(world, {}), "the plate folder was never read: a step is missing");
  EXPECT_FAILS(plate_mapped(world, {}), "the plate was never checked: a step is missing");
  world.plate_folder = std::filesystem::path(KORVEL_TEST_DATA) / "plates" / "Gain";
  EXPECT_FAILS(plate_read(world, {}), "the plug-in is not loaded: a Given step is missing");
  EXPECT_FAILS(added_to_rack(world, {}), "the plug-in is not loaded: a Given step is missing");
  const std::string not_open = "Korvel is not open: a Given step is missing";
  EXPECT_FAILS(plate_bound(world, {"1"}), not_open);
  EXPECT_FAILS(knobs_turned(world, {"0.3"}), not_open);
  EXPECT_FAILS(jam_reopened(world, {}), not_open);
  const std::string none_turned = "no knob was turned: a When step is missing";
  EXPECT_FAILS(turned_moved(world, {"0.05"}), none_turned);
  EXPECT_FAILS(rows_agree(world, {"0.02"}), none_turned);
  EXPECT_FAILS(turned_as_left(world, {"0.01"}), none_turned);
}

}  // namespace
}  // namespace korvel::rig::handlers
