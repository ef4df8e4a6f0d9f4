// The stress group on LV2, held to LV2's own rules: a control holds for one run() call, so a plug-in
// that smooths its controls once a call renders other block lengths otherwise while they settle;
// and a state reaches a plug-in as a whole Turtle document, never as a stream cut or failing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "integration/korvel_run.h"
#include "lv2/lv2_support.h"
#include "rig/step_table.h"
#include "rig/world.h"
#include "support/scoped.h"

namespace korvel::host::lv2 {
namespace {

using ::korvel::testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

constexpr const char* kGainPort =
    " ,\n  [ a lv2:ControlPort , lv2:InputPort ; lv2:index 2 ; lv2:symbol \"gain\" ; lv2:name \"Gain\" ;"
    " lv2:minimum 0 ; lv2:maximum 1 ; lv2:default 1 ]";

// The block-sizes scenario's steps on a plug-in of Faults.so: 2 seconds in 512-sample blocks kept, a
// fresh instance's 2 seconds in blocks of random length, compared.
struct Compared {
  Result<std::string> answer;
  rig::World::StepFinding found;
};
Compared compare_block_lengths(const std::filesystem::path& bundle, const std::string& uri) {
  rig::World world(bundle, uri, std::nullopt);
  world.stress = true;
  for (const char* step : {"the plug-in is loaded", "it runs at 48000 Hz with 512-sample blocks",
                           "2 seconds are rendered with a tone in and a chord held", "the render is kept as \"fixed\"",
                           "the plug-in is ended and loaded again", "2 seconds are rendered in blocks of random length with seed 9",
                           "no block was refused"}) {
    const auto done = steps::run(world, step);
    if (!done.ok()) return {error(std::string(step) + ": " + done.message()), world.take_finding()};
    (void)world.take_finding();
  }
  Compared out{steps::run(world, "an effect's render differs from \"fixed\" by less than -90 dB"), {}};
  out.found = world.take_finding();
  return out;
}

// A gain smoothed once a run() call differs only while it settles: a finding of its own kind, which
// the scenario declares a warning. One whose output is each run()'s length differs all through: a
// failure of no kind.
TEST(Lv2Stress, ADifferenceOfBlockLengthsThatSettlesIsAFindingAndOneThatLastsFails) {
  struct Case {
    const char* name;
    bool settles;
  };
  const Case cases[] = {{"smooths", true}, {"block-shape-Any", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string uri = std::string(kFaults) + "#" + c.name;
    const auto path = bundle(dir.path(), "Blocks.lv2", {{"manifest.ttl", describe(uri, "Faults.so", "", std::string(kPassPorts) + kGainPort)}});
    const Compared compared = compare_block_lengths(path, uri);
    ASSERT_FALSE(compared.answer.ok());
    const std::string& why = compared.answer.message();
    EXPECT_THAT(why, HasSubstr("the limit is -90 dB; it starts at sample "));
    if (c.settles) {
      ASSERT_TRUE(compared.found.kind);
      EXPECT_EQ(*compared.found.kind, rig::World::kSettlingControls);
      EXPECT_THAT(why, HasSubstr(", and the render's second half is the same: its controls settled after the start, at the "
                                 "control rate its calls' lengths set, as LV2 lets a plug-in"));
    } else {
      EXPECT_FALSE(compared.found.kind) << why;
      EXPECT_THAT(why, Not(HasSubstr("settled")));
    }
  }
}

// Whole, through the check: the settling gain warns in block sizes (status 0), and --strict fails it.
TEST(Lv2Stress, TheBlockSizesScenarioWarnsOfControlsThatSettle) {
  TempFolder dir;
  const std::string uri = std::string(kFaults) + "#smooths";
  const auto path = bundle(dir.path(), "Smooths.lv2", {{"manifest.ttl", describe(uri, "Faults.so", "", std::string(kPassPorts) + kGainPort)}});
  const auto run = korvel::testing::run_korvel({"check", path.string(), "--only", "block-sizes", "--jobs", "2"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\n  warn  block sizes               1 of 2 scenarios warned\n"));
  const auto strict = korvel::testing::run_korvel({"check", path.string(), "--only", "block-sizes", "--strict"});
  EXPECT_EQ(strict.status, 1) << strict.out;
}

// Bad states reach an LV2 plug-in only as lilv's state calls hand them over: cut ones are refused
// whole by the host (their Turtle does not parse to its end), and no stream fails, which the step
// says; the fixtures take none half-way.
TEST(Lv2Stress, BadStatesAreRefusedWholeAndNoStreamFails) {
  for (const char* name : {"Gain.lv2", "Faulty.lv2"}) {
    SCOPED_TRACE(name);
    rig::World world(fixture(name), std::nullopt, std::nullopt);
    world.stress = true;
    for (const char* step : {"the plug-in is loaded", "it runs at 48000 Hz with 512-sample blocks",
                             "every automatable parameter is set to a random value with seed 12", "the state is kept"})
      ASSERT_TRUE(steps::run(world, step).ok()) << step;
    rig::TelemetryMark mark;
    (void)world.telemetry_since(mark);
    const auto given = steps::run(world, "bad states are given to the plug-in with seed 12");
    ASSERT_TRUE(given.ok()) << given.message();
    EXPECT_FALSE(world.take_finding().kind);
    EXPECT_THAT(*given, HasSubstr(" bad states: "));
    EXPECT_THAT(*given, Not(HasSubstr("saves into failing streams")));
    EXPECT_THAT(world.telemetry_since(mark).dump(),
                HasSubstr("no stream that fails mid-read or mid-write: an LV2 host hands a plug-in its state whole, "
                          "through lilv's state calls"));
  }
}

}  // namespace
}  // namespace korvel::host::lv2
