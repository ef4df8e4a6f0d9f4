// The DPF plug-ins (tests/plugins/dpf), each one code built as a CLAP plug-in and as a VST3 bundle by
// the framework's own wrappers, checked whole with the stress group as a new user would check them:
// every scenario gets its verdict, and what fails fails for a reason the format's own rules give.
// DpfGain has no editor; DpfPan's editor is DPF's own (DGL drawing with Cairo), and it must come
// through `editor open and close` in both formats, so the test needs an X display (scripts/test
// runs the tests under xvfb-run).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/json.h"
#include "editor/display.h"
#include "host/clap/instance.h"
#include "host/clap/module.h"
#include "integration/korvel_run.h"
#include "rig/editor.h"

namespace korvel::interop {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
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

// The evidence of every step of one feature, in order.
std::vector<std::string> evidence_of(const Json& journal, const std::string& slug) {
  std::vector<std::string> out;
  for (const Json& f : journal["features"])
    if (f["slug"] == slug)
      for (const Json& s : f["scenarios"])
        for (const Json& c : s["cues"]) out.push_back(c["evidence"]);
  return out;
}

TEST(DpfPlugIn, EachFormatGetsAVerdictPerScenarioAndFailsOnlyWhereItsFormatSaysSo) {
  KORVEL_NEEDS_DISPLAY();
  const fs::path folder = fs::path(KORVEL_FIXTURES);
  struct Case {
    fs::path plugin;
    const char* target;
    const char* name;
    bool editor;  // DpfPan's: 80 cycles of it pass, at the size the editor gives itself
  };
  const Case cases[] = {
      {folder / "DpfGain.clap", "clap-linux", "DpfGain", false},
      {folder / "DpfGain.vst3", "vst3-linux", "DpfGain", false},
      {folder / "DpfPan.clap", "clap-linux", "DpfPan", true},
      {folder / "DpfPan.vst3", "vst3-linux", "DpfPan", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin.filename().string());
    ASSERT_TRUE(fs::exists(c.plugin)) << c.plugin << " was not built (tests/plugins/dpf needs dpf-source)";
    const CheckRun r = check(c.plugin, {}, {"--stress"});
    ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
    const bool clap = std::string(c.target) == "clap-linux";
    EXPECT_EQ(r.journal["target"], c.target);
    EXPECT_EQ(r.journal["class"]["name"], c.name);
    EXPECT_EQ(r.journal["class"]["vendor"], "korvel tests");
    EXPECT_EQ(r.journal["features"].size(), 19u);
    for (const Json& f : r.journal["features"])
      for (const Json& s : f["scenarios"]) EXPECT_TRUE(s["died"].is_null()) << f["slug"];
    // DPF gives a CLAP host no version: the load note leaves it out rather than show a blank.
    const std::string loaded = evidence_of(r.journal, "scan-and-load").at(0);
    EXPECT_TRUE(std::regex_match(
        loaded, std::regex(std::string(c.name) + " by korvel tests" + (clap ? "" : ", [^ ]+") + " in [0-9]+ ms")))
        << loaded;

    auto failed = failed_features(r.journal);
    EXPECT_EQ(r.run.status, failed.empty() ? 0 : 1) << r.run.out;
    if (c.editor) {
      EXPECT_FALSE(failed.count("editor-open-and-close")) << r.run.out;
      EXPECT_THAT(evidence_of(r.journal, "editor-open-and-close"), Contains("80 cycles, editor 320 by 140 points"));
    } else {
      ASSERT_TRUE(failed.count("editor-open-and-close")) << r.run.out;
      EXPECT_EQ(failed.at("editor-open-and-close"),
                std::string("the editor would not open: ") + c.name + " has no editor of its own");
      failed.erase("editor-open-and-close");
    }
    // DPF 1.6's state readers, handed a state a few bytes a read, look at the byte after the last
    // one handed over, which they never set (valgrind: a jump on an uninitialised value in
    // PluginCLAP::stateLoad and PluginVst3::setState), to tell whether a text ends there: which read
    // sizes lose which values is up to what the process's stack held. A CLAP host may hand a state over so, and a plug-in
    // must read on until it has it all: the loss is a failure, for that reason and no other. A VST3
    // host hands a state over whole: it is a note.
    if (clap && failed.count("state-streams")) {
      EXPECT_THAT(failed.at("state-streams"), HasSubstr("bytes at a time"));
      EXPECT_THAT(failed.at("state-streams"), HasSubstr("parameters differ"));
      EXPECT_THAT(failed.at("state-streams"), HasSubstr("a CLAP host may hand over a state a few bytes a read"));
      failed.erase("state-streams");
    }
    if (!clap) {
      EXPECT_THAT(r.run.out, HasSubstr("note: state read in pieces: taken"));
    }
    EXPECT_TRUE(failed.empty()) << r.run.out;
  }
}

// DpfPan's CLAP editor as a check opens it: DPF embeds it in korvel's window and asks for one timer
// (clap.timer-support), on which it handles its window's events; a picture that is not blank by
// korvel's measure shows the timer ran, as the editor draws only from there. Closed, the timer goes.
TEST(DpfPlugIn, ThePanEditorDrawsInKorvelsWindowOnTheTimerKorvelServes) {
  KORVEL_NEEDS_DISPLAY();
  auto module = host::clap::load_clap(fs::path(KORVEL_FIXTURES) / "DpfPan.clap");
  ASSERT_TRUE(module.ok()) << module.message();
  auto instance = host::clap::ClapInstance::create(*module, "dev.korvel.tests.dpfpan");
  ASSERT_TRUE(instance.ok()) << instance.message();
  host::clap::ClapInstance& plugin = **instance;

  const std::string title = "DpfPan editor";
  ASSERT_TRUE(plugin.open_editor(title).ok());
  EXPECT_EQ(plugin.editor_size(), (std::pair<int, int>{320, 140}));
  EXPECT_EQ(plugin.host().timers(), 1u);
  EXPECT_EQ(plugin.host().calls(host::clap::ClapCallback::timer_register, host::CallThread::main), 1u);
  rig::turn(0.3);
  auto picture = rig::view_jpeg(title);
  EXPECT_TRUE(picture.ok()) << picture.message();

  plugin.close_editor();
  EXPECT_EQ(plugin.host().timers(), 0u);
  EXPECT_EQ(plugin.host().calls(host::clap::ClapCallback::timer_unregister, host::CallThread::main), 1u);
  EXPECT_EQ(plugin.host().forbidden(), 0u);
  plugin.end();
}

}  // namespace
}  // namespace korvel::interop
