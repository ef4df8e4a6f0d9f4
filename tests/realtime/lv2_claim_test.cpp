// lv2:hardRTCapable held to its word, end to end: in a plug-in that claims it, the claim's step fails
// with the count and the call site when its run() makes a call a real-time thread must not make, and
// a render alone never does (the count is the console's realtime line); one that claims nothing is
// not applicable there. Faulty.lv2 claims nothing; a copy of it here claims it.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "integration/korvel_run.h"
#include "support/scoped.h"

namespace {

namespace fs = std::filesystem;
namespace testing = korvel::testing;

constexpr const char* kFeature = R"(Feature: A render

  Scenario: A render with a tone in
    Given the plug-in is loaded
    And it runs at 48000 Hz with 480-sample blocks
    When 0.1 seconds are rendered with a tone in and a chord held
    Then no block was refused
)";

constexpr const char* kClaimFeature = R"(@claims
Feature: The claim

  Scenario: The claim is kept
    Given the plug-in is loaded
    And it runs at 48000 Hz with 480-sample blocks
    When 0.1 seconds are rendered with a tone in and a chord held
    Then the plug-in kept its real-time claim while audio ran
)";

// Faulty.lv2 copied into `dir`, its Turtle claiming lv2:hardRTCapable.
fs::path claiming_copy(const fs::path& dir) {
  const fs::path to = dir / "Faulty.lv2";
  fs::copy(fs::path(KORVEL_FIXTURES) / "Faulty.lv2", to, fs::copy_options::recursive);
  std::ifstream in(to / "faulty.ttl");
  std::stringstream text;
  text << in.rdbuf();
  std::string turtle = text.str();
  turtle.replace(turtle.find("\tlv2:port"), 0, "\tlv2:optionalFeature lv2:hardRTCapable ;\n");
  std::ofstream(to / "faulty.ttl") << turtle;
  return to;
}

TEST(Lv2RealtimeClaim, APluginClaimingHardRtFailsTheClaimsStepWhenItsRunBlocks) {
  testing::TempFolder dir;
  fs::create_directories(dir.path() / "features");
  fs::create_directories(dir.path() / "claims");
  std::ofstream(dir.path() / "features/render.feature") << kFeature;
  std::ofstream(dir.path() / "features/claim.feature") << kClaimFeature;
  const fs::path claims = claiming_copy(dir.path() / "claims");
  struct Case {
    fs::path bundle;
    const char* mode;
    std::optional<std::string> failure;  // the claim step's line, nothing when it passes
    bool applies = true;                 // the plug-in makes the claim
  };
  const Case cases[] = {
      {claims, "lock-in-process",
       "-> the plug-in claims lv2:hardRTCapable, yet its audio thread made 10 lock waits in process (10 of 10 blocks), first "
       "from Faulty.so: korvel::plugins::faulty::RealtimeMisuse::wait_for_lock()"},
      {claims, "", std::nullopt},                                          // a claim kept
      {fs::path(KORVEL_FIXTURES) / "Faulty.lv2", "lock-in-process", std::nullopt, false},  // no claim: not applicable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle.string() + " " + c.mode);
    const auto run = testing::run_korvel({"check", c.bundle.string(), "--features", (dir.path() / "features").string(), "--claims"},
                                         {{"FAULTY_MODE", c.mode}});
    if (c.failure) {
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_NE(run.out.find(*c.failure), std::string::npos) << run.out;
      // one red, the claim's: the render's own scenario passes
      EXPECT_NE(run.out.find("local pass. 1 scenarios"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("claims: 1 of 1 scenarios failed."), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
    EXPECT_EQ(run.out.find("the plug-in makes no claim that its audio calls are safe on a hard real-time thread") !=
                  std::string::npos,
              !c.applies)
        << run.out;
    // the watch's count is on the console either way, where the plug-in made such calls
    EXPECT_EQ(run.out.find("          realtime: 10 lock waits") != std::string::npos, std::string(c.mode) != "") << run.out;
  }
}

}  // namespace
