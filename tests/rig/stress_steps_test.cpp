// The stress steps on Faulty's modes, in this process: what is a note, what is nothing to check,
// and what stays a failure.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rig/handlers.h"
#include "rig/telemetry.h"
#include "rig/world.h"
#include "world_fixture_support.h"

namespace korvel::rig::handlers {
namespace {

using testing::FaultyMode;
using testing::fixture;

std::string text_of(const Result<std::string>& r) { return r.ok() ? r.value() : r.message(); }

// Faulty in the mode FAULTY_MODE names, loaded and running at 48 kHz in blocks of 512, as a stress
// scenario's (or the suite's) is.
World running(bool stress = true) {
  World world(fixture("Faulty"), std::nullopt, std::nullopt);
  world.stress = stress;
  EXPECT_TRUE(loaded(world, {}));
  EXPECT_TRUE(runs_at(world, {"48000", "512"}));
  return world;
}

// The same, with every parameter set to random values with the seed and its state kept, as the
// state-streams scenarios begin.
World with_state_kept(const char* seed) {
  World world = running();
  EXPECT_TRUE(randomised(world, {seed}));
  EXPECT_TRUE(state_kept(world, {}));
  return world;
}

constexpr const char* kRefused =
    "state read in pieces: refused (VST3 hosts hand over a state whole; the SDK's streams are short only at the end)";

TEST(StressSteps, AStateReadInPiecesIsANoteOnTheScenarioNeverAFailure) {
  struct Case {
    const char* mode;
    std::string note;  // the note's beginning
  };
  const Case cases[] = {
      // Reads each value in one read and refuses a short one, as the format SDK's readers do.
      {"whole-reads", kRefused},
      // Reads on until every byte has come.
      {nullptr, "state read in pieces: taken"},
      // Trusts one read to fill its buffer: it takes the state, and reads its trim wrongly.
      {"short-read", "state read in pieces: taken, yet read 1, 3, 7 bytes at a time 1 of 1 parameters differ: Trim was "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "none");
    FaultyMode faulty(c.mode);
    World world = with_state_kept("11");
    TelemetryMark mark;
    (void)world.telemetry_since(mark);
    const auto note = restored_in_pieces(world, {"1,3,7", "0.0001"});
    ASSERT_TRUE(note) << note.message();
    EXPECT_EQ(note.value().rfind(c.note, 0), 0u) << note.value();
    if (c.mode == nullptr) {
      EXPECT_EQ(note.value(), c.note);
    }
    // The note travels in the step's telemetry, so the journal, the console and the page have it.
    EXPECT_EQ(world.telemetry_since(mark), Json::array({{{"kind", "note"}, {"text", note.value()}}}));
    EXPECT_TRUE(still_renders(world, {})) << c.note;
  }
}

// A CLAP host may hand a state over a few bytes a read, so the CLAP twin that cannot take one so fails.
TEST(StressSteps, AClapPlugInMustTakeAStateReadInPieces) {
  struct Case {
    const char* mode;
    std::string outcome;  // the note, or the failure's beginning
    bool ok;
  };
  const std::string rule = "(a CLAP host may hand over a state a few bytes a read, and a plug-in reads on until it has it all)";
  const Case cases[] = {
      {"whole-reads", "state read 1, 3, 7 bytes at a time refused " + rule, false},
      {nullptr, "state read in pieces: taken", true},
      {"short-read", "state read 1, 3, 7 bytes at a time 1 of 1 parameters differ: Trim was ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "none");
    FaultyMode faulty(c.mode);
    World world(korvel::testing::clap_fixture("Faulty"), std::nullopt, std::nullopt);
    world.stress = true;
    ASSERT_TRUE(loaded(world, {}));
    ASSERT_TRUE(runs_at(world, {"48000", "512"}));
    ASSERT_TRUE(randomised(world, {"11"}));
    ASSERT_TRUE(state_kept(world, {}));
    const auto read = restored_in_pieces(world, {"1,3,7", "0.0001"});
    EXPECT_EQ(read.ok(), c.ok) << text_of(read);
    EXPECT_EQ(text_of(read).rfind(c.outcome, 0), 0u) << text_of(read);
    if (!c.ok) {
      EXPECT_TRUE(text_of(read).ends_with(rule)) << text_of(read);
    }
  }
}

// An LV2 plug-in reads no stream: its state goes over whole, through lilv, so a read in pieces is not
// applicable in a stress scenario, and outside one a failure that says why.
TEST(StressSteps, AStateInPiecesIsNotApplicableToAnLV2PlugIn) {
  for (const bool stress : {true, false}) {
    SCOPED_TRACE(stress);
    World world(std::filesystem::path(KORVEL_FIXTURES) / "Faulty.lv2", std::nullopt, std::nullopt);
    world.stress = stress;
    ASSERT_TRUE(loaded(world, {}));
    ASSERT_TRUE(runs_at(world, {"48000", "512"}));
    ASSERT_TRUE(randomised(world, {"11"}));
    ASSERT_TRUE(state_kept(world, {}));
    const auto read = restored_in_pieces(world, {"1,3,7", "0.0001"});
    const std::string rule = "an LV2 host hands a plug-in its state whole, through lilv's state calls";
    EXPECT_EQ(read.ok(), stress);
    EXPECT_EQ(text_of(read), (stress ? "no state in pieces: " : "the state cannot be read in pieces: ") + rule);
    EXPECT_EQ(world.take_finding().not_applicable, stress);
  }
}

TEST(StressSteps, BadStatesTakenHalfWayAreAFindingOfTheirKindAndWhatIsNotANumberAfterOneFails) {
  struct Case {
    const char* mode;
    std::vector<std::string> failure;  // parts of the message; none when the step passes
    bool damaged = false;              // the failure is of the kind "damaged-state"
  };
  const Case cases[] = {
      {nullptr, {}},
      {"whole-reads", {}},
      // Answers yes without reading: its state stays as it was.
      {"state-loss", {}},
      // The empty state is read as zeros and answered yes: neither its state nor a fresh one's.
      {"short-read",
       {"an empty state was taken half-way: the plug-in answered yes, and its state is neither as it "
        "was nor a fresh instance's (16 bytes before, 16 after)"},
       true},
      // A state cut inside its value is taken with the value read as 0; every case still ran.
      {"half-way-state", {"the state cut to 8 of 16 bytes was taken half-way", " bad states so"}, true},
      {"nan-after-bad-state", {" random bytes, ", " samples were not finite numbers"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode ? c.mode : "none");
    FaultyMode faulty(c.mode);
    World world = with_state_kept("12");
    const auto given = bad_states_given(world, {"12"});
    const World::StepFinding found = world.take_finding();
    if (c.failure.empty()) {
      ASSERT_TRUE(given) << given.message();
      EXPECT_NE(given.value().find(" bad states: "), std::string::npos) << given.value();
      EXPECT_NE(given.value().find("; 2 saves into failing streams"), std::string::npos) << given.value();
    } else {
      ASSERT_FALSE(given) << given.value();
      for (const std::string& part : c.failure) EXPECT_NE(given.message().find(part), std::string::npos) << given.message();
    }
    EXPECT_EQ(found.kind, c.damaged ? std::optional<std::string>(World::kDamagedState) : std::nullopt);
    EXPECT_FALSE(found.not_applicable);
  }
}

TEST(StressSteps, NothingToCheckPassesInTheStressGroupAndFailsInTheSuite) {
  FaultyMode faulty("no-params");
  for (const bool stress : {true, false}) {
    SCOPED_TRACE(stress ? "stress" : "suite");
    World world = running(stress);
    // In the stress group nothing to sweep or automate is not applicable; nothing to set or to
    // compare passes, as the scenario still checks the rest.
    const auto expect = [&](const Result<std::string>& got, const char* note, const char* failure,
                            bool not_applicable) {
      EXPECT_EQ(got.ok(), stress) << text_of(got);
      EXPECT_EQ(text_of(got), stress ? note : failure);
      EXPECT_EQ(world.take_finding().not_applicable, stress && not_applicable) << note;
    };
    expect(randomised(world, {"11"}), "nothing to set: no automatable parameter",
           "the plug-in lists no automatable parameter, so there is nothing to set", false);
    ASSERT_TRUE(rendered_with_tone(world, {"0.1"}));
    expect(swept(world, {}), "nothing to sweep: no automatable parameter",
           "the plug-in lists no automatable parameter, so there is nothing to sweep", true);
    expect(rendered_automated(world, {"0.1", "4"}), "nothing to automate: no automatable parameter",
           "the plug-in lists no automatable parameter, so there is nothing to automate", true);
    expect(params_at_last_points(world, {"0.0001"}), "nothing to automate: no automatable parameter",
           "the plug-in lists no automatable parameter, so there is nothing to automate", true);
    ASSERT_TRUE(state_kept(world, {}));
    expect(params_as_kept(world, {"0.0001"}), "nothing to compare: no parameter",
           "no parameter values were noted: the plug-in lists none, or the state was never kept", false);
  }
}

TEST(StressSteps, AMidiEffectHasNoAudioBusToOfferAndRendersAsItIs) {
  FaultyMode faulty("midi-only");
  for (const bool stress : {true, false}) {
    SCOPED_TRACE(stress ? "stress" : "suite");
    World world = running(stress);
    const auto offered = offered_buses(world, {"stereo"});
    EXPECT_EQ(world.take_finding().not_applicable, stress);
    if (stress) {
      EXPECT_EQ(text_of(offered), "no audio bus to offer");
    } else {
      EXPECT_EQ(text_of(offered), "offered none\u2192none, it chose none\u2192none: no output channel to render");
    }
    EXPECT_TRUE(rendered_with_tone(world, {"0.1"}));
    EXPECT_TRUE(none_refused(world, {}));
    EXPECT_TRUE(all_finite(world, {}));
    EXPECT_EQ(text_of(aux_switched(world, {})), "no auxiliary bus: nothing to switch");
  }
}

}  // namespace
}  // namespace korvel::rig::handlers
