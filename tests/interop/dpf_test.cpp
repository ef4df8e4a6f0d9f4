// The DPF plug-in (tests/plugins/dpf), one code built as a CLAP plug-in and as a VST3 bundle by the
// framework's own wrappers, checked whole with the stress group as a new user would check it: every
// scenario gets its verdict, and what fails fails for a reason the format's own rules give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/json.h"
#include "integration/korvel_run.h"

namespace korvel::interop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::check;
using testing::CheckRun;

// The first failed step's evidence of each feature that failed, by slug.
std::map<std::string, std::string> failed_features(const Json& journal) {
  std::map<std::string, std::string> out;
  for (const Json& f : journal["features"]) {
    if (f["ok"] == true) continue;
    for (const Json& s : f["scenarios"])
      for (const Json& c : s["cues"])
        if (c["ok"] == false && !out.count(f["slug"])) out[f["slug"]] = c["evidence"];
  }
  return out;
}

TEST(DpfPlugIn, EachFormatGetsAVerdictPerScenarioAndFailsOnlyWhereItsFormatSaysSo) {
  const fs::path folder = fs::path(KORVEL_FIXTURES);
  // DPF 1.6's readers lose the values of a state handed over 7 bytes a read. A CLAP host may hand a
  // state over so, and a plug-in must read on until it has it all: a failure. A VST3 host hands a
  // state over whole: a note.
  const std::string misread = "read 7 bytes at a time 2 of 2 parameters differ";
  struct Case {
    fs::path plugin;
    const char* target;
    bool streams_fail;
  };
  const Case cases[] = {{folder / "DpfGain.clap", "clap-linux", true}, {folder / "DpfGain.vst3", "vst3-linux", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin.filename().string());
    ASSERT_TRUE(fs::exists(c.plugin)) << c.plugin << " was not built (tests/plugins/dpf needs dpf-source)";
    const CheckRun r = check(c.plugin, {}, {"--stress"});
    ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
    EXPECT_EQ(r.run.status, 1) << r.run.out;
    EXPECT_EQ(r.journal["target"], c.target);
    EXPECT_EQ(r.journal["class"]["name"], "DpfGain");
    EXPECT_EQ(r.journal["class"]["vendor"], "korvel tests");
    EXPECT_EQ(r.journal["features"].size(), 17u);
    for (const Json& f : r.journal["features"])
      for (const Json& s : f["scenarios"]) EXPECT_TRUE(s["died"].is_null()) << f["slug"];

    const auto failed = failed_features(r.journal);
    EXPECT_EQ(failed.size(), c.streams_fail ? 2u : 1u) << r.run.out;
    // DpfGain has no editor in either format, and the suite checks one.
    ASSERT_TRUE(failed.count("editor-open-and-close")) << r.run.out;
    EXPECT_EQ(failed.at("editor-open-and-close"), "the editor would not open: DpfGain has no editor of its own");
    if (c.streams_fail) {
      ASSERT_TRUE(failed.count("state-streams")) << r.run.out;
      EXPECT_THAT(failed.at("state-streams"), HasSubstr("state " + misread));
      EXPECT_THAT(failed.at("state-streams"), HasSubstr("a CLAP host may hand over a state a few bytes a read"));
    } else {
      EXPECT_THAT(r.run.out, HasSubstr("note: state read in pieces: taken, yet " + misread));
    }
  }
}

}  // namespace
}  // namespace korvel::interop
