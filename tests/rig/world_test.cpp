// The World against korvel's own test plug-ins: loading, rates and blocks,
// renders, parameters, state, injected faults and telemetry.
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rig/checks.h"
#include "rig/world.h"
#include "world_fixture_support.h"

namespace korvel::rig {
namespace {

using testing::FaultyMode;
using testing::fixture;

constexpr const char* kNotLoaded = "the plug-in is not loaded: a Given step is missing";
constexpr const char* kGainId = "4B52564C4741494E50524F4300000001";

World loaded(const std::string& name, std::optional<Fault> fault = std::nullopt) {
  World world(fixture(name), std::nullopt, fault);
  const Status done = world.load();
  EXPECT_TRUE(done) << done.message();
  return world;
}

TEST(World, GainLoadsItsFirstClassAndRendersCleanAndLoud) {
  World world(fixture("Gain"), std::nullopt, std::nullopt);
  EXPECT_EQ(world.chosen_class(), nullptr);
  ASSERT_TRUE(world.load());
  ASSERT_NE(world.chosen_class(), nullptr);
  EXPECT_EQ(world.chosen_class()->name, "Gain");
  EXPECT_EQ(world.chosen_class()->id, kGainId);
  EXPECT_EQ(world.class_count(), 1u);
  EXPECT_GT(world.load_ms, 0);

  // Without run_at the first render runs at 48000 Hz with 512-sample blocks.
  auto r = world.render(true, true, 1);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(world.rate(), 48000);
  EXPECT_EQ(world.block(), 512u);
  EXPECT_EQ(r->blocks, 94u);
  EXPECT_EQ(r->left.size(), 48128u);
  EXPECT_EQ(r->right.size(), 48128u);
  EXPECT_EQ(world.position(), 48128);
  EXPECT_EQ(world.render_count(), 1u);
  EXPECT_EQ(r->refused, 0u);
  EXPECT_EQ(non_finite_count(*r), 0u);
  // At its defaults the gain passes the tone through: a quarter of full scale.
  EXPECT_NEAR(peak_of(*r), 0.25f, 1e-3f);
  EXPECT_TRUE(checks::louder_than(&*r, -80));
  ASSERT_TRUE(world.latest);
  EXPECT_EQ(world.latest->left, r->left);
}

TEST(World, ClassChoiceIgnoresCaseAndAnUnknownIdFindsNoClass) {
  std::string lower = kGainId;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  World chosen(fixture("Gain"), lower, std::nullopt);
  ASSERT_TRUE(chosen.load());
  EXPECT_EQ(chosen.chosen_class()->id, kGainId);

  // The controller class is not an audio class, so naming it finds nothing; the message lists the
  // bundle's audio classes for the maker to copy.
  World other(fixture("Gain"), std::string("4B52564C4741494E4354524C00000001"), std::nullopt);
  const Status none = other.load();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(),
            "the bundle has no audio class 4B52564C4741494E4354524C00000001; its audio classes: " +
                std::string(kGainId) + " (Gain)");
  EXPECT_FALSE(other.loaded());

  World several(fixture("Multi"), std::string("00"), std::nullopt);
  const Status listed = several.load();
  ASSERT_FALSE(listed);
  EXPECT_THAT(listed.message(), ::testing::StartsWith("the bundle has no audio class 00; its audio classes: "
                                                    "4B52564C4D554C5450524F4300000001 (Multi 01), "));
  EXPECT_THAT(listed.message(), ::testing::EndsWith("4B52564C4D554C5450524F430000000C (Multi 12)"));
}

TEST(World, WhatFailsBeforeAndWhileLoading) {
  World missing(fixture("Nowhere"), std::nullopt, std::nullopt);
  const Status load = missing.load();
  ASSERT_FALSE(load);
  EXPECT_EQ(load.message().rfind("the bundle would not load: ", 0), 0u) << load.message();

  World world(fixture("Gain"), std::nullopt, std::nullopt);
  EXPECT_EQ(world.run_at(512, 48000).message(), kNotLoaded);
  EXPECT_EQ(world.render(true, true, 1).message(), kNotLoaded);
  EXPECT_EQ(world.randomise(1).message(), kNotLoaded);
  EXPECT_EQ(world.sweep().message(), kNotLoaded);
  EXPECT_EQ(world.keep_state().message(), kNotLoaded);
  EXPECT_EQ(world.snapshot().message(), kNotLoaded);
  EXPECT_EQ(world.restore_state().message(), "no state was kept: a When step is missing");
  EXPECT_EQ(world.render_count(), 0u);

  // The block size is checked before anything else, and a failed run_at changes nothing.
  EXPECT_EQ(world.run_at(1025, 48000).message(), "a block of 1025 samples is outside what the rig renders (1 to 1024)");
  EXPECT_EQ(world.run_at(0, 48000).message(), "a block of 0 samples is outside what the rig renders (1 to 1024)");
  ASSERT_TRUE(world.load());
  EXPECT_FALSE(world.run_at(1025, 44100));
  EXPECT_EQ(world.block(), 512u);
  EXPECT_EQ(world.rate(), 48000);

  // A second load makes a new instance; the render position starts again.
  ASSERT_TRUE(world.render(false, false, 0.05));
  EXPECT_GT(world.position(), 0);
  ASSERT_TRUE(world.load());
  EXPECT_EQ(world.position(), 0);
  world.end();
  world.end();  // harmless
  EXPECT_FALSE(world.loaded());
}

TEST(World, ReloadRunsTheNewInstanceAtTheSameRateAndBlock) {
  World world = loaded("Gain");
  ASSERT_TRUE(world.run_at(256, 44100));
  ASSERT_TRUE(world.run_at(128, 44100));  // a restart of the running instance
  ASSERT_TRUE(world.run_at(256, 44100));
  ASSERT_TRUE(world.render(true, false, 0.1));
  const Status reloaded = world.reload();
  ASSERT_TRUE(reloaded) << reloaded.message();
  EXPECT_EQ(world.rate(), 44100);
  EXPECT_EQ(world.block(), 256u);
  EXPECT_EQ(world.position(), 0);
  auto r = world.render(true, false, 0.1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->blocks, 18u);  // ceil(4410 / 256)
  EXPECT_EQ(r->left.size(), 18u * 256u);
}

TEST(World, RandomiseIsSeededAndKeepsTheLatestRender) {
  World world = loaded("Gain");
  ASSERT_TRUE(world.render(true, true, 0.05));
  const std::vector<float> before = world.latest->left;

  auto set = world.randomise(7);
  ASSERT_TRUE(set) << set.message();
  // Gain, Mix and Mode; the meter is read-only, Trim and Connected are hidden.
  EXPECT_EQ(*set, 3u);
  EXPECT_EQ(world.randomised(), std::make_pair(std::size_t{6}, std::size_t{3}));
  EXPECT_EQ(world.randomise_count(), 1u);
  EXPECT_EQ(world.render_count(), 1u);
  EXPECT_EQ(world.latest->left, before);
  EXPECT_GT(world.position(), 2560);  // the settle render moved on

  World again = loaded("Gain");
  ASSERT_TRUE(again.randomise(7));
  const auto a = *world.snapshot();
  const auto b = *again.snapshot();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].value, b[i].value) << a[i].title;

  World other = loaded("Gain");
  ASSERT_TRUE(other.randomise(8));
  EXPECT_NE(other.snapshot()->front().value, a.front().value);
}

TEST(World, SweepMakesTwoBlocksPerMoveAndJoinsThem) {
  World world = loaded("Gain");
  auto swept = world.sweep();
  ASSERT_TRUE(swept) << swept.message();
  EXPECT_EQ(*swept, 3u);
  EXPECT_EQ(world.swept_count(), 3u);
  ASSERT_TRUE(world.latest);
  EXPECT_EQ(world.latest->blocks, 18u);
  EXPECT_EQ(world.latest->left.size(), 9216u);
  EXPECT_EQ(world.latest->cost.size(), 18u);
  EXPECT_EQ(world.render_count(), 10u);  // nine renders and the joined one
  EXPECT_EQ(non_finite_count(*world.latest), 0u);
  // Each parameter ends where it was.
  const auto after = world.snapshot();
  ASSERT_TRUE(after);
  for (const Kept& k : *after) {
    if (k.title == "Gain") {
      EXPECT_NEAR(k.value, 60.0 / 72.0, 1e-6);
    }
  }
}

TEST(World, SweepWithoutAutomatableParametersLeavesNoRender) {
  FaultyMode mode("no-controller");
  World world = loaded("Faulty");
  ASSERT_TRUE(world.render(true, true, 0.05));
  auto swept = world.sweep();
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 0u);
  EXPECT_FALSE(world.latest);
  auto set = world.randomise(1);
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, 0u);
}

TEST(World, StateRoundTripAndTheStateLossFault) {
  for (const bool lose : {false, true}) {
    World world = loaded("Gain", lose ? std::optional(Fault::state_loss) : std::nullopt);
    ASSERT_TRUE(world.randomise(7));
    ASSERT_TRUE(world.keep_state());
    ASSERT_TRUE(world.kept_state());
    // "KRH1", two lengths, the processor's 40 bytes and the controller's 16.
    EXPECT_EQ(world.kept_state()->size(), 12u + 40u + 16u);
    EXPECT_EQ(world.kept_params.size(), 6u);
    ASSERT_TRUE(world.reload());
    const Status restored = world.restore_state();
    ASSERT_TRUE(restored) << restored.message();
    EXPECT_FALSE(world.latest);  // settle renders leave no latest render
    EXPECT_EQ(world.render_count(), 0u);
    const auto verdict = checks::params_as_kept(world.kept_params, world.snapshot(), 0.0001);
    EXPECT_EQ(verdict.ok(), !lose) << (verdict.ok() ? verdict.value() : verdict.message());
  }
}

TEST(World, FaultyStateLossFailsTheRoundTrip) {
  FaultyMode mode("state-loss");
  World world = loaded("Faulty");
  ASSERT_TRUE(world.randomise(7));
  ASSERT_TRUE(world.keep_state());
  ASSERT_TRUE(world.reload());
  ASSERT_TRUE(world.restore_state());
  const auto verdict = checks::params_as_kept(world.kept_params, world.snapshot(), 0.0001);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.message().rfind("1 of 1 parameters differ: Trim was ", 0), 0u) << verdict.message();
}

// Keyed passes its main input only as loud as its side-chain: with the signal on every input it is
// heard at the side-chain's level, the tone's quarter of full scale on the tone (-24 dB); fed to the
// main input alone it is silent, the red a first-bus-only host gave it, in both formats.
TEST(World, EveryInputHearsTheSignalUnlessTheMainInputIsFedAlone) {
  for (const std::filesystem::path& keyed : {fixture("Keyed"), ::korvel::testing::clap_fixture("Keyed")}) {
    SCOPED_TRACE(keyed.filename().string());
    World world(keyed, std::nullopt, std::nullopt);
    ASSERT_TRUE(world.load());
    auto every = world.render(true, true, 0.2);
    ASSERT_TRUE(every) << every.message();
    EXPECT_NEAR(peak_level(*every), -24.1, 0.1);
    EXPECT_TRUE(checks::louder_than(&*every, -80));
    world.input_feed = host::InputFeed::main_bus;
    auto main_alone = world.render(true, true, 0.2);
    ASSERT_TRUE(main_alone) << main_alone.message();
    EXPECT_EQ(peak_of(*main_alone), 0.0f);
    EXPECT_FALSE(checks::louder_than(&*main_alone, -80));
  }
}

// The output buffers hold a pattern before each block: a plug-in that writes its output leaves none
// of it; one that adds into its output (the rig's fault, Faulty's mode) leaves every sample of a
// not-finite or huge pattern, and the noise where it adds nothing; leftovers loop its last block.
TEST(World, APatternInTheOutputBuffersShowsAPlugInThatAddsIntoItsOutput) {
  struct Case {
    OutputPattern pattern;
    std::size_t kept_by_adding;  // of 9728 frames (19 blocks)
  };
  const Case cases[] = {{OutputPattern::not_finite, 9728}, {OutputPattern::huge, 9728}, {OutputPattern::noise, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pattern));
    World clean = loaded("Gain");
    clean.output_pattern = c.pattern;
    auto written = clean.render(true, true, 0.2);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pattern_kept, 0u);
    EXPECT_EQ(non_finite_count(*written), 0u);

    World adding = loaded("Gain", Fault::adds_into_output);
    adding.output_pattern = c.pattern;
    auto added = adding.render(true, true, 0.2);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->pattern_kept, c.kept_by_adding);
    EXPECT_EQ(added->first_pattern_kept, 0u);  // the tone starts at 0: the noise there is left as it was
    const FaultyMode mode("adds-into-output");
    World faulty = loaded("Faulty");
    faulty.output_pattern = c.pattern;
    auto faulty_added = faulty.render(true, true, 0.2);
    ASSERT_TRUE(faulty_added);
    EXPECT_EQ(faulty_added->pattern_kept, c.kept_by_adding);
  }
  // With zeros an adding plug-in sounds right; with leftovers it plays its last block for good.
  const FaultyMode mode("adds-into-output");
  World faulty = loaded("Faulty");
  ASSERT_TRUE(faulty.render(true, true, 0.2));
  EXPECT_NEAR(peak_of(*faulty.latest), 0.25f, 1e-3f);
  faulty.output_pattern = OutputPattern::leftovers;
  ASSERT_TRUE(faulty.render(true, true, 0.2));
  auto silence = faulty.render(false, false, 0.2);
  ASSERT_TRUE(silence);
  EXPECT_GT(peak_of(*silence), 0.1f);
  World gain = loaded("Gain");
  gain.output_pattern = OutputPattern::leftovers;
  ASSERT_TRUE(gain.render(true, true, 0.2));
  EXPECT_EQ(peak_of(*gain.render(false, false, 0.2)), 0.0f);
}

TEST(World, InjectedNanSpoilsTheSamplesButNotThePeak) {
  World world = loaded("Gain", Fault::nan);
  auto r = world.render(true, true, 0.2);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isnan(r->left[r->left.size() / 2]));
  EXPECT_EQ(checks::all_finite(&*world.latest).message(), fmt::format("1 samples of {} are not finite numbers",
                                                                       2 * r->left.size()));
  EXPECT_TRUE(checks::louder_than(&*world.latest, -20));
}

TEST(World, InjectedNoiseMakesTwoRendersDiffer) {
  World world = loaded("Gain", Fault::noise);
  ASSERT_TRUE(world.render(true, true, 0.2));
  world.kept_renders["first"] = *world.latest;
  ASSERT_TRUE(world.reload());
  ASSERT_TRUE(world.render(true, true, 0.2));
  EXPECT_FALSE(checks::differs_by_less(&*world.latest, world.kept_renders, "first", -80));
  EXPECT_TRUE(checks::differs_by_less(&*world.latest, world.kept_renders, "first", -40));

  World clean = loaded("Gain");
  ASSERT_TRUE(clean.render(true, true, 0.2));
  clean.kept_renders["first"] = *clean.latest;
  ASSERT_TRUE(clean.reload());
  ASSERT_TRUE(clean.render(true, true, 0.2));
  EXPECT_EQ(*checks::differs_by_less(&*clean.latest, clean.kept_renders, "first", -80), "identical");
}

TEST(World, InjectedSlownessCostsEveryBlockItsLength) {
  World world = loaded("Gain", Fault::slow);
  auto r = world.render(true, true, 0.1);
  ASSERT_TRUE(r);
  for (float c : r->cost) EXPECT_GE(c, 100.0f);
  EXPECT_FALSE(checks::slowest_under(&*r, 100));
}

TEST(World, FaultyNanAndRefusalsAreSeen) {
  {
    FaultyMode mode("nan");
    World world = loaded("Faulty");
    ASSERT_TRUE(world.render(true, true, 0.1));
    const auto verdict = checks::all_finite(&*world.latest);
    ASSERT_FALSE(verdict);
    // One NaN per channel per block: 10 blocks.
    EXPECT_EQ(verdict.message(), "20 samples of 10240 are not finite numbers");
    EXPECT_TRUE(checks::louder_than(&*world.latest, -20));
  }
  {
    FaultyMode mode("refuse");
    World world = loaded("Faulty");
    ASSERT_TRUE(world.render(true, true, 0.1));
    EXPECT_EQ(checks::none_refused(&*world.latest).message(), "3 of 10 blocks were answered with an error");
  }
}

TEST(World, SynthSoundsWithTheChordAndIsSilentWithout) {
  World world = loaded("Synth");
  world.playing = false;
  ASSERT_TRUE(world.render(false, false, 0.5));
  EXPECT_EQ(peak_of(*world.latest), 0.0f);
  EXPECT_TRUE(checks::quieter_than(&*world.latest, -90));
  world.chord_notes = {60};
  auto one = world.render(true, true, 0.5);
  ASSERT_TRUE(one);
  EXPECT_TRUE(checks::louder_than(&*one, -40));
}

TEST(World, TelemetryFollowsWhatEachStepChanged) {
  World world = loaded("Gain");
  TelemetryMark mark;
  EXPECT_EQ(world.telemetry_since(mark), Json::array());

  ASSERT_TRUE(world.render(true, true, 0.1));
  ASSERT_TRUE(world.render(true, true, 0.2));  // two renders in one step: one item, the later
  Json items = world.telemetry_since(mark);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["kind"], "render");
  EXPECT_EQ(items[0]["blocks"], 19);
  EXPECT_EQ(items[0]["rate"], 48000.0);
  EXPECT_EQ(items[0]["block"], 512);
  EXPECT_FALSE(items[0].contains("runs"));
  EXPECT_EQ(world.telemetry_since(mark), Json::array());

  ASSERT_TRUE(world.randomise(3));  // settle renders are not counted
  items = world.telemetry_since(mark);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], Json({{"kind", "params"}, {"listed", 6}, {"automatable", 3}}));

  ASSERT_TRUE(world.render_repeated(true, true, 2, 0.1));
  items = world.telemetry_since(mark);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["runs"].size(), 2u);
  EXPECT_EQ(world.runs.size(), 2u);

  world.store_validator_outcome({{"kind", "format"}, {"errors", 0}});
  items = world.telemetry_since(mark);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["kind"], "format");

  // A failing repeated render keeps none of the earlier runs.
  EXPECT_EQ(world.render_repeated(true, true, 0, 0.1).message(), "a render needs at least one run");
  EXPECT_TRUE(world.runs.empty());
}

TEST(World, LatestWavAndFrames) {
  World world = loaded("Gain");
  EXPECT_FALSE(world.latest_wav());
  ASSERT_TRUE(world.run_at(441, 44100));
  ASSERT_TRUE(world.render(true, false, 0.01));
  const auto wav = world.latest_wav();
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->second, 44100);
  EXPECT_EQ(wav->first.size(), 44u + 441u * 4);

  for (int i = 0; i < 300; ++i) world.frames.push_back(std::to_string(i));
  const auto frames = world.take_frames();
  ASSERT_EQ(frames.size(), 150u);
  for (std::size_t i = 0; i < 150; ++i) EXPECT_EQ(frames[i], std::to_string(2 * i));
  EXPECT_TRUE(world.frames.empty());
  world.frames = {"a", "b"};
  EXPECT_EQ(world.take_frames(), (std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(world.view_why(), "no view");
  EXPECT_FALSE(world.still());
}

}  // namespace
}  // namespace korvel::rig
