// A full `korvel check` of each JUCE plug-in with the real binary: the nine features that
// need no display, then the editor's (JUCE's editors on Linux run on the host's run loop),
// which needs an X display (scripts/test runs the tests under xvfb-run).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/files.h"
#include "common/json.h"
#include "integration/korvel_run.h"
#include "interop/juce_support.h"
#include "platform/process.h"
#include "run/suite.h"

namespace korvel::interop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::check;
using testing::CheckRun;

// Every failed step's evidence (or death message), one per line, for the failure message.
std::string failures(const Json& journal) {
  std::string out;
  if (!journal.is_object()) return out;
  for (const Json& f : journal["features"])
    for (const Json& s : f["scenarios"]) {
      if (s["ok"] == true) continue;
      if (s["died"].is_string()) out += fmt::format("{}: {}\n", f["slug"].get<std::string>(), s["died"].get<std::string>());
      for (const Json& c : s["cues"])
        if (c["ok"] == false)
          out += fmt::format("{}: {}: {}\n", f["slug"].get<std::string>(), c["text"].get<std::string>(),
                             c["evidence"].get<std::string>());
    }
  return out;
}

class FullCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(FullCheck, PassesEveryFeatureThatNeedsNoDisplay) {
  const std::string name = GetParam();
  ASSERT_TRUE(fs::is_directory(fixture(name))) << fixture(name) << " was not built (tests/plugins/juce needs JUCE 7)";
  const CheckRun r = check(fixture(name), testing::kNoDisplayFeatures);
  ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
  EXPECT_EQ(r.run.status, 0) << r.run.out << failures(r.journal);
  EXPECT_EQ(r.journal["failed"], 0) << failures(r.journal);
  EXPECT_EQ(r.journal["features"].size(), testing::kNoDisplayFeatures.size());
  EXPECT_EQ(r.journal["class"]["name"], name);
  EXPECT_EQ(r.journal["class"]["vendor"], "korvel tests");
  EXPECT_THAT(r.run.out, HasSubstr("\nlocal pass. 18 scenarios in "));

  // JUCE 7.0.5 writes no moduleinfo.json into the bundle: the built-in validator runs its
  // four other checks and warns.
  EXPECT_FALSE(fs::exists(fixture(name) / "Contents" / "Resources" / "moduleinfo.json"));
  EXPECT_THAT(r.run.out, HasSubstr("  pass  format validator          0 errors (built-in, 4 checks, 1 warning)\n"));
}

TEST_P(FullCheck, OpensAndClosesItsEditorWithoutLeaking) {
  const std::string name = GetParam();
  ASSERT_TRUE(fs::is_directory(fixture(name))) << fixture(name) << " was not built (tests/plugins/juce needs JUCE 7)";
  const CheckRun r = check(fixture(name), {"editor-open-and-close"});
  ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
  EXPECT_EQ(r.run.status, 0) << r.run.out << failures(r.journal);
  EXPECT_THAT(r.run.out, HasSubstr("  pass  editor open and close     "));
}

TEST_P(FullCheck, PassesEveryStressFeature) {
  const std::string name = GetParam();
  ASSERT_TRUE(fs::is_directory(fixture(name))) << fixture(name) << " was not built (tests/plugins/juce needs JUCE 7)";
  std::vector<std::string> stress;
  for (const auto& e : stress_suite()) stress.emplace_back(e.id);
  const CheckRun r = check(fixture(name), stress);
  ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
  EXPECT_EQ(r.run.status, 0) << r.run.out << failures(r.journal);
  EXPECT_EQ(r.journal["stress"]["failed"], 0) << failures(r.journal);
  // a VST3 plug-in gives no presets of its own that korvel loads: that scenario is not applicable
  EXPECT_THAT(r.run.out, HasSubstr("\nstress: 19 scenarios: 18 passed, 1 not applicable.\n"));
}

INSTANTIATE_TEST_SUITE_P(Juce, FullCheck, ::testing::Values("JuceGain", "JuceSynth"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace korvel::interop
