// `korvel check` and `korvel run-one` end to end, on korvel's own test plug-ins.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/build_info.h"
#include "common/files.h"
#include "common/json.h"
#include "common/sha256.h"
#include "integration/korvel_run.h"
#include "support/sanitizer.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::Not;
using testing::check;
using testing::CheckRun;
using testing::fixture;
using testing::run_korvel;
using testing::TempFolder;

// The result points into the journal passed in, so it is good for as long as that journal lives
// and is not changed. An unknown slug gives null, which a caller has to rule out before
// dereferencing.
const Json* feature_of(const Json& journal, const std::string& slug) {
  for (const Json& f : journal["features"])
    if (f["slug"] == slug) return &f;
  return nullptr;
}

// The evidence of the first failed step of the feature, or its first death message.
std::string first_failure(const Json& feature) {
  // Scenarios are taken in journal order and passed ones are skipped, so the text comes from the
  // earliest scenario that did not pass.
  for (const Json& s : feature["scenarios"]) {
    if (s["ok"] == true) continue;
    // A death is looked at before the cues, because a scenario that died has an empty cue list and
    // would otherwise yield nothing.
    if (s["died"].is_string()) return s["died"];
    // A step that was not run has a null "ok", and null is not equal to false, so the search
    // passes over it.
    for (const Json& c : s["cues"])
      if (c["ok"] == false) return c["evidence"];
  }
  // With no failure the text is empty; the callers look for a non-empty part of it, so their
  // expectation then fails instead of passing by accident.
  return "";
}

// The journal with what differs from run to run starred: times, CPU figures, the date, the tool's version,
// the bundle's hash and the run id keyed by it, and the threads scenario's counts and levels (it races
// edits against rendering on purpose). Everything else is what the host did and must not change; the
// long curves (wave, peak) are kept as the SHA-256 of their text, so the kept files stay small. Under
// AddressSanitizer the real-time items' note of the calls the watch cannot see (alloc, release) is dropped.
Json steady_journal(Json j) {
  // These keys are starred at whatever depth they occur inside a feature, whatever type their
  // value has.
  static const std::set<std::string> kVarying = {"ms",   "seconds",    "avg_cpu",  "cost",
                                                 "runs", "steady_cpu", "worst_pct", "p99_pct"};
  // Group 2 is the unit and is put back after the star: "12.5 ms" becomes "* ms", and "[budget
  // raised to 20 %]" becomes "[budget raised to * %]".
  static const std::regex kTimes(R"(\d+(\.\d+)? (ms|s|us|%))");
  // Covers a whole list of figures with one percent sign at its end, such as "runs: 1.2, 1.3, 1.1
  // %", so neither the figures nor how many there are can make a difference.
  static const std::regex kRuns(R"(runs: [0-9., ]+ %)");
  // Used for the racing feature alone. The optional minus belongs to the match, so "-20.0 dB"
  // becomes "* dB".
  static const std::regex kNumber(R"(-?\d+(\.\d+)?)");
  // A std::function because the lambda calls itself. The racing flag is handed down unchanged, so
  // a value deep inside the threads feature is still treated as racing.
  std::function<void(Json&, bool)> star = [&](Json& x, bool racing) {
    if (x.is_array())
      for (Json& e : x) star(e, racing);
    if (!x.is_object()) return;
    for (auto& [key, value] : x.items()) {
      // This has to be asked before the branch that hashes curves: a racing curve differs from run
      // to run, and so would its hash.
      if (kVarying.count(key) || (racing && (key == "peak" || key == "peak_db" || key == "wave"))) {
        value = "*";
      } else if (key == "unwatched" && testing::kAddressSanitizer && value == Json::array({"alloc", "release"})) {
        // Nulled and not erased here, since erasing the current key would invalidate the iterator
        // this loop is standing on. The match is exact, so a list with other calls in it stays and
        // shows up as a difference.
        value = nullptr;  // the sanitizer owns malloc, so its build's watch cannot see these; dropped below
      } else if ((key == "wave" || key == "peak") && value.is_array()) {
        // The count is kept beside the hash so that a change of length can be told from a change
        // of values. A "peak" that is a single number does not come here and is compared as it is.
        value = fmt::format("{} values, sha256 {}", value.size(), sha256_hex(value.dump()));
      } else if (key == "evidence" && value.is_string()) {
        // The run list must go first. If the times were starred before it, "runs: 1.2, 1.3, 1.1 %"
        // would become "runs: 1.2, 1.3, * %", which kRuns no longer matches, and the first two
        // figures would stay.
        std::string text = std::regex_replace(value.get<std::string>(), kRuns, "runs: * %");
        text = std::regex_replace(text, kTimes, "* $2");
        value = racing ? std::regex_replace(text, kNumber, "*") : text;
      } else {
        // Plain numbers, strings and booleans come back from this call untouched, so whatever no
        // branch above names is compared exactly.
        star(value, racing);
      }
    }
  };
  // Racing is decided once per feature, by slug. Keys at the top of the journal are not visited
  // here and are handled below.
  for (Json& f : j["features"]) star(f, f["slug"] == "threads");
  // A second walk, made after the starring is finished, removes the nulled notes so that a
  // sanitizer build gives the same text as a plain one.
  std::function<void(Json&)> drop_unwatched = [&](Json& x) {
    if (x.is_array())
      for (Json& e : x) drop_unwatched(e);
    if (!x.is_object()) return;
    // The key goes before the loop below starts, so no iterator is open on the object while it
    // shrinks.
    if (x.contains("unwatched") && x["unwatched"].is_null()) x.erase("unwatched");
    for (auto& [key, value] : x.items()) drop_unwatched(value);
  };
  drop_unwatched(j);
  // Assigning through a key also creates it, so the steady text has all five even if the journal
  // lacked one.
  for (const char* key : {"seconds", "date", "run_id", "bundle_hash", "version"}) j[key] = "*";
  // The folder depends on where the build lives; "/some/build/Gain.vst3" is cut to "Gain.vst3",
  // which is the same on every machine.
  j["bundle"] = fs::path(j["bundle"].get<std::string>()).filename().string();
  return j;
}

TEST(CheckEndToEnd, CleanPlugInsPassEveryFeatureButTheEditors) {
  // With the stress group, in both formats, each journal as kept in tests/fixtures/journals/ (the VST3
  // ones as they were written before the host's formats were put behind one interface):
  // KORVEL_WRITE_JOURNALS=1 writes them afresh.
  const bool write = std::getenv("KORVEL_WRITE_JOURNALS") != nullptr;
  struct Case {
    const char* name;
    fs::path plugin;
    const char* target;
  };
  const Case cases[] = {{"Gain", fixture("Gain"), "vst3-linux"},
                        {"Synth", fixture("Synth"), "vst3-linux"},
                        {"Faulty", fixture("Faulty"), "vst3-linux"},
                        {"Gain", testing::clap_fixture("Gain"), "clap-linux"},
                        {"Synth", testing::clap_fixture("Synth"), "clap-linux"}};
  for (const auto& [name, plugin, target] : cases) {
    // No display: the threads scenario keeps the editor shut, under Xvfb or not.
    const CheckRun r = check(plugin, testing::kNoDisplayFeatures, {"--stress"}, {{"DISPLAY", ""}});
    EXPECT_EQ(r.run.status, 0) << plugin << "\n" << r.run.out;
    ASSERT_TRUE(r.journal.is_object()) << plugin << "\n" << r.run.out << r.run.err;
    EXPECT_EQ(r.journal["failed"], 0) << plugin;
    EXPECT_EQ(r.journal["features"].size(), testing::kNoDisplayFeatures.size() + 9) << plugin;  // and the stress group
    EXPECT_EQ(r.journal["class"]["name"], name);
    EXPECT_EQ(r.journal["target"], target);
    std::string spelled = target;
    spelled.replace(spelled.find('-'), 1, " on ");
    EXPECT_THAT(r.run.out, StartsWith(fmt::format("korvel check {}\ntier 1 \u00b7 9 tests \u00b7 {} "
                                                  "(reference: Linux, x86-64)\n\n  pass  scan and load             2 "
                                                  "scenarios \u00b7 ",
                                                  plugin.filename().string(), spelled)));
    EXPECT_THAT(r.run.out, HasSubstr("\n  pass  rate and buffer sweep     8 scenarios \u00b7 "));
    EXPECT_THAT(r.run.out, HasSubstr("\nlocal pass. 18 scenarios in "));
    // presets is not applicable to a VST3 or CLAP plug-in, which gives none of its own that korvel loads
    EXPECT_THAT(r.run.out,
                HasSubstr(" s.\nstress: 19 scenarios: 18 passed, 1 not applicable.\nsignature: unsigned\njournal: "));

    const fs::path golden = fs::path(KORVEL_TEST_DATA) / "journals" / fmt::format("{}-{}.json", name, target);
    const std::string steady = json_indented(steady_journal(r.journal), true);
    if (write) {
      std::ofstream(golden, std::ios::binary) << steady;
      continue;
    }
    const auto kept = read_file(golden);
    ASSERT_TRUE(kept) << golden;
    EXPECT_EQ(steady, *kept) << plugin << ": the journal differs from " << golden;
  }
}

// The four verdicts live in korvel's own groups: a check of the certification suite alone writes the
// journal it always wrote, byte for byte apart from times, which is the kept journal without its
// stress group.
TEST(CheckEndToEnd, ATier1JournalIsTheKeptOneWithoutTheStressGroup) {
  for (const auto& [name, plugin, target] :
       {std::tuple{"Gain", fixture("Gain"), "vst3-linux"}, std::tuple{"Synth", testing::clap_fixture("Synth"), "clap-linux"}}) {
    SCOPED_TRACE(plugin.string());
    const CheckRun r = check(plugin, testing::kNoDisplayFeatures, {}, {{"DISPLAY", ""}});
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
    const fs::path golden = fs::path(KORVEL_TEST_DATA) / "journals" / fmt::format("{}-{}.json", name, target);
    const auto kept = read_file(golden);
    ASSERT_TRUE(kept) << golden;
    Json expected = Json::parse(*kept);
    expected.erase("stress");
    Json features = Json::array();
    for (const Json& f : expected["features"])
      if (!f.contains("group")) features.push_back(f);
    expected["features"] = features;
    EXPECT_EQ(json_indented(steady_journal(r.journal), true), json_indented(expected, true));
    // Nothing of the new verdicts is written where every scenario passed or failed.
    EXPECT_THAT(r.journal.dump(), Not(HasSubstr("\"verdict\"")));
    EXPECT_FALSE(r.journal.contains("warnings"));
    EXPECT_FALSE(r.journal.contains("not_applicable"));
  }
}

// A product in all three formats: one run, one journal and one JUnit file with three targets, each
// plug-in's report page filling its own row of the target grid; --target keeps the LV2 bundle alone.
TEST(CheckEndToEnd, AFolderOfAllThreeFormatsIsOneRunWithThreeTargets) {
  TempFolder s;
  fs::create_directories(s / "plugins");
  fs::create_directory_symlink(fixture("Gain"), s / "plugins" / "Gain.vst3");
  fs::create_symlink(testing::clap_fixture("Gain"), s / "plugins" / "Gain.clap");
  fs::create_directory_symlink(testing::lv2_fixture("Gain"), s / "plugins" / "Gain.lv2");
  const fs::path journal = s / "all.json", junit = s / "all.xml";
  const auto all = run_korvel({"check", (s / "plugins").string(), "--only", "scan-and-load", "--jobs", "2", "--json",
                               journal.string(), "--junit", junit.string()});
  ASSERT_EQ(all.status, 0) << all.out << all.err;
  EXPECT_THAT(all.out, HasSubstr("korvel check Gain.lv2\ntier 1 \u00b7 1 tests \u00b7 lv2 on linux"));
  EXPECT_THAT(all.out, HasSubstr("all 3 bundles passed, in "));
  const Json j = Json::parse(*read_file(journal));
  EXPECT_EQ(j["target"], "vst3-linux, clap-linux, lv2-linux");
  ASSERT_EQ(j["reports"].size(), 3u);
  std::vector<std::string> targets;
  for (const Json& r : j["reports"]) targets.push_back(r["target"]);
  EXPECT_EQ(targets, (std::vector<std::string>{"clap-linux", "lv2-linux", "vst3-linux"}));  // by bundle name
  EXPECT_EQ(j["reports"][1]["class"]["id"], "https://korvel.dev/plugins/gain");
  EXPECT_THAT(*read_file(junit), HasSubstr("<property name=\"target\" value=\"lv2-linux\" />"));

  const fs::path site = s / "site";
  const auto made = run_korvel({"report", journal.string(), "--out-dir", site.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(*read_file(site / "index.html"), HasSubstr("<tr data-bundle=\"Gain.lv2\""));

  const auto one = run_korvel({"check", (s / "plugins").string(), "--only", "scan-and-load", "--target", "lv2-linux"});
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_THAT(one.out, HasSubstr("korvel check Gain.lv2\n"));
  EXPECT_THAT(one.out, Not(HasSubstr("Gain.clap")));
  EXPECT_THAT(one.out, Not(HasSubstr("Gain.vst3")));
}

// A note effect (Debian's eg-fifths: MIDI in, MIDI out, no audio port) has no level to hear: the
// scenarios asking for one are not applicable, in tier 1 too, and the run passes.
TEST(CheckEndToEnd, APlugInWithNoAudioOutputHasNothingToHear) {
  TempFolder s;
  const fs::path journal = s / "fifths.json";
  const auto r = run_korvel({"check", "/usr/lib/lv2/eg-fifths.lv2", "--only", "scan-and-load", "--only",
                             "rate-and-buffer-sweep", "--json", journal.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("10 scenarios: 1 passed, 9 not applicable, in "));
  const Json j = Json::parse(*read_file(journal));
  EXPECT_EQ(j["passed"], 1);
  EXPECT_EQ(j["not_applicable"], 9);
  EXPECT_EQ(j["failed"], 0);
  const Json& audio = j["features"][0]["scenarios"][1];
  EXPECT_EQ(audio["verdict"], "not applicable");
  EXPECT_EQ(audio["reason"], "nothing to hear: the plug-in has no audio output");
}

// LV2 finds a bundle by its manifest.ttl, not by its name: Gain.lv2 copied to "organ" is checked as
// an LV2 bundle named by itself and met in a folder check, and reports name it by its folder.
TEST(CheckEndToEnd, AnLV2BundleNamedWithoutItsExtensionIsCheckedAsOne) {
  TempFolder s;
  fs::create_directories(s / "plugins");
  fs::copy(testing::lv2_fixture("Gain"), s / "plugins" / "organ", fs::copy_options::recursive);
  fs::create_directory_symlink(fixture("Gain"), s / "plugins" / "Gain.vst3");
  const auto direct = run_korvel({"check", (s / "plugins" / "organ").string(), "--only", "scan-and-load"});
  ASSERT_EQ(direct.status, 0) << direct.out << direct.err;
  EXPECT_THAT(direct.out, HasSubstr("korvel check organ\ntier 1 \u00b7 1 tests \u00b7 lv2 on linux"));

  const fs::path journal = s / "all.json";
  const auto folder = run_korvel({"check", (s / "plugins").string(), "--only", "scan-and-load", "--jobs", "2", "--json",
                                  journal.string()});
  ASSERT_EQ(folder.status, 0) << folder.out << folder.err;
  EXPECT_THAT(folder.out, HasSubstr("all 2 bundles passed, in "));
  const Json j = Json::parse(*read_file(journal));
  ASSERT_EQ(j["reports"].size(), 2u);
  std::vector<std::string> seen;
  for (const Json& r : j["reports"]) seen.push_back(r["bundle"].get<std::string>() + " " + r["target"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::string>{(s / "plugins" / "Gain.vst3").string() + " vst3-linux",
                                            (s / "plugins" / "organ").string() + " lv2-linux"}));
}

// A folder check leaves each scenario's time in the state folder for the next run's order, under
// the bundle's hash; a damaged cache there harms nothing and is replaced.
TEST(CheckEndToEnd, AFolderCheckKeepsEachScenariosTimeInTheStateFolder) {
  TempFolder s;
  fs::create_directories(s / "plugins");
  fs::create_directory_symlink(fixture("Gain"), s / "plugins" / "Gain.vst3");
  fs::create_symlink(testing::clap_fixture("Gain"), s / "plugins" / "Gain.clap");
  const fs::path cache = s / "state" / "korvel" / "scenario-times.json";
  fs::create_directories(cache.parent_path());
  ASSERT_TRUE(write_file_atomic(cache, "{\"kind\": \"korvel-scenario-times\", \"version\": 1, \"bundles\": {").ok());
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_STATE_HOME", (s / "state").string()}};
  const fs::path journal = s / "all.json";
  const std::vector<std::string> args = {"check", (s / "plugins").string(), "--only", "scan-and-load", "--only",
                                         "format-validator", "--json", journal.string()};
  for (int run = 0; run < 2; ++run) {
    const auto checked = run_korvel(args, env);
    ASSERT_EQ(checked.status, 0) << checked.out << checked.err;
    const Json j = testing::read_json(journal);
    Json kept = testing::read_json(cache);
    ASSERT_EQ(kept["kind"], "korvel-scenario-times");
    ASSERT_EQ(j["reports"].size(), 2u);
    for (const Json& report : j["reports"]) {
      Json& times = kept["bundles"][report["bundle_hash"].get<std::string>()]["times"][""];
      for (const char* scenario : {"scan-and-load/0", "scan-and-load/1", "format-validator/0"})
        EXPECT_TRUE(times[scenario].is_number()) << report["bundle"] << " " << scenario << " run " << run;
    }
  }
}

// A product in both formats: one run, one journal, each plug-in checked as its own target, and the
// whole run's overview with a row for each; --target keeps one of them.
TEST(CheckEndToEnd, AFolderOfBothFormatsIsOneRunWithEachPlugInItsOwnTarget) {
  TempFolder s;
  fs::create_directories(s / "plugins");
  fs::create_directory_symlink(fixture("Gain"), s / "plugins" / "Gain.vst3");
  fs::create_symlink(testing::clap_fixture("Gain"), s / "plugins" / "Gain.clap");
  const fs::path journal = s / "all.json", junit = s / "all.xml";
  const auto both = run_korvel({"check", (s / "plugins").string(), "--only", "scan-and-load", "--json",
                                journal.string(), "--junit", junit.string()});
  ASSERT_EQ(both.status, 0) << both.out << both.err;
  EXPECT_THAT(both.out, HasSubstr("korvel check Gain.clap\ntier 1 \u00b7 1 tests \u00b7 clap on linux"));
  EXPECT_THAT(both.out, HasSubstr("korvel check Gain.vst3\ntier 1 \u00b7 1 tests \u00b7 vst3 on linux"));
  EXPECT_THAT(both.out, HasSubstr("all 2 bundles passed, in "));
  const Json all = Json::parse(*read_file(journal));
  EXPECT_EQ(all["target"], "vst3-linux, clap-linux");
  ASSERT_EQ(all["reports"].size(), 2u);
  EXPECT_EQ(all["reports"][0]["target"], "clap-linux");
  EXPECT_EQ(all["reports"][0]["class"]["id"], "dev.korvel.gain");
  EXPECT_EQ(all["reports"][1]["target"], "vst3-linux");
  EXPECT_NE(all["reports"][0]["run_id"], all["reports"][1]["run_id"]);
  EXPECT_THAT(*read_file(junit), HasSubstr("<property name=\"target\" value=\"clap-linux\" />"));

  const fs::path site = s / "site";
  const auto made = run_korvel({"report", journal.string(), "--out-dir", site.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string index = *read_file(site / "index.html");
  EXPECT_THAT(index, HasSubstr("<tr data-bundle=\"Gain.clap\""));
  EXPECT_THAT(index, HasSubstr("<tr data-bundle=\"Gain\""));
  bool clap_badge = false;
  for (const auto& entry : fs::directory_iterator(site))
    if (entry.path().extension() == ".svg" && read_file(entry.path())->find("CLAP Linux") != std::string::npos)
      clap_badge = true;
  EXPECT_TRUE(clap_badge) << "no badge reads CLAP Linux";

  const auto one = run_korvel({"check", (s / "plugins").string(), "--only", "scan-and-load", "--target",
                               "clap-linux", "--json", journal.string()});
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_THAT(one.out, Not(HasSubstr("Gain.vst3")));
  const Json kept = Json::parse(*read_file(journal));
  EXPECT_EQ(kept["target"], "clap-linux");
  EXPECT_EQ(kept["reports"].size(), 1u);
}

// A folder whose plug-ins share an id, in each format: each of them fails its format validator
// naming the other, per target (Gain.vst3 and Gain.clap do not clash). Bundled.clap, a folder holding
// its shared object by its own name, passes beside them; a .clap folder holding two shared objects
// fails with one line, and the run goes on.
TEST(CheckEndToEnd, PlugInsOfAFolderThatShareAnIdFailNamingEachOther) {
  TempFolder s;
  const fs::path f = s / "plugins";
  fs::create_directories(f / "sub");
  fs::create_symlink(testing::clap_fixture("Gain"), f / "Gain.clap");
  fs::copy_file(testing::clap_fixture("Gain"), f / "sub" / "Twin.clap");
  fs::create_directory_symlink(testing::clap_fixture("Bundled"), f / "Bundled.clap");
  fs::create_directory_symlink(fixture("Gain"), f / "Gain.vst3");
  fs::copy(fixture("Gain"), f / "Copy.vst3", fs::copy_options::recursive);
  fs::rename(f / "Copy.vst3/Contents/x86_64-linux/Gain.so", f / "Copy.vst3/Contents/x86_64-linux/Copy.so");
  fs::create_directories(f / "Both.clap");
  fs::copy_file(testing::clap_fixture("Gain"), f / "Both.clap" / "Both.clap");
  fs::copy_file(testing::clap_fixture("Gain"), f / "Both.clap" / "Both.so");

  const fs::path journal = s / "all.json";
  const auto r = run_korvel({"check", f.string(), "--only", "format-validator", "--json", journal.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string vst3 = "unique id: 4B52564C4741494E50524F4300000001 (Gain) is also the id of Gain in ";
  const std::string clap = "unique id: dev.korvel.gain (Gain) is also the id of Gain in ";
  const std::string tail = ": a host sees only one of them\n";
  EXPECT_THAT(r.out, HasSubstr("-> " + vst3 + "Copy.vst3" + tail));
  EXPECT_THAT(r.out, HasSubstr("-> " + vst3 + "Gain.vst3" + tail));
  EXPECT_THAT(r.out, HasSubstr("-> " + clap + "sub/Twin.clap" + tail));
  EXPECT_THAT(r.out, HasSubstr("-> " + clap + "Gain.clap" + tail));
  EXPECT_THAT(r.out, HasSubstr("-> module: " + (f / "Both.clap").string() +
                               " is not a CLAP plug-in: it holds two shared objects, Both.clap and Both.so, where a "
                               "host loads one\n"));
  EXPECT_THAT(r.out, HasSubstr("korvel check Bundled.clap\ntier 1 \u00b7 1 tests \u00b7 clap on linux"));
  EXPECT_THAT(r.out, HasSubstr("5 of 6 bundles failed, in "));
  // Each report speaks of its plug-in's format.
  EXPECT_THAT(r.out, HasSubstr("korvel check Twin.clap\ntier 1 \u00b7 1 tests \u00b7 clap on linux (reference: Linux, "
                               "x86-64)\n\n  FAIL  format validator          1 of 1 scenarios failed\n          The "
                               "plug-in is a well-formed CLAP\n"));
  EXPECT_THAT(r.out, HasSubstr("    The plug-in is not a well-formed CLAP. Check that it is a 64-bit ELF file\n"));
  EXPECT_THAT(r.out, HasSubstr("korvel check Copy.vst3\ntier 1 \u00b7 1 tests \u00b7 vst3 on linux (reference: Linux, "
                               "x86-64)\n\n  FAIL  format validator          1 of 1 scenarios failed\n          The "
                               "bundle is a well-formed VST3\n"));
  const Json all = Json::parse(*read_file(journal));
  ASSERT_EQ(all["reports"].size(), 6u);
  std::set<std::string> passed;
  for (const Json& report : all["reports"]) {
    if (report["failed"] == 0) passed.insert(fs::path(report["bundle"].get<std::string>()).filename().string());
    if (report["target"] == "clap-linux") {
      EXPECT_THAT(report.dump(), Not(HasSubstr("VST3"))) << report["bundle"];
    }
  }
  EXPECT_EQ(passed, std::set<std::string>{"Bundled.clap"});

  // Alone, each is well-formed: the clash is the folder's.
  const auto alone = run_korvel({"check", (f / "sub" / "Twin.clap").string(), "--only", "format-validator"});
  EXPECT_EQ(alone.status, 0) << alone.out;
}

// `check --installed` of the LV2 places (LV2_PATH, which stands for the standard folders): one folder
// check of every bundle in them, the one found again by a link checked once, after the line naming
// each place; ~/.vst3 of the same home is not read under --target lv2-linux. --shard takes its share
// of them, and places without a bundle end the run with one line.
TEST(CheckEndToEnd, InstalledPlugInsAreOneFolderCheckAfterTheLineOfTheirPlaces) {
  TempFolder s;
  fs::create_directories(s / "home" / ".vst3");
  fs::create_directory_symlink(fixture("Gain"), s / "home" / ".vst3" / "Gain.vst3");
  fs::create_directories(s / "a");
  fs::create_directories(s / "b" / "vendor");
  fs::create_directory_symlink(testing::lv2_fixture("Gain"), s / "a" / "Gain.lv2");
  fs::create_directory_symlink(s / "a" / "Gain.lv2", s / "b" / "vendor" / "Again.lv2");
  fs::create_directory_symlink(testing::lv2_fixture("Synth"), s / "b" / "Synth.lv2");
  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", (s / "home").string()},
      {"LV2_PATH", (s / "a").string() + ":" + (s / "b").string() + ":" + (s / "gone").string()}};
  const std::string places = "LV2: " + (s / "a").string() + " 1, " + (s / "b").string() + " 2, " +
                             (s / "gone").string() + " not there\n";

  const fs::path journal = s / "installed.json";
  auto r = run_korvel({"check", "--installed", "--target", "lv2-linux", "--only", "scan-and-load", "--json",
                       journal.string()},
                      env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, StartsWith("installed: 2 plug-ins, 1 found more than once and checked once; " + places +
                                "\nkorvel check Gain.lv2\n"));
  EXPECT_THAT(r.out, HasSubstr("\nkorvel check Synth.lv2\n"));
  EXPECT_THAT(r.out, HasSubstr("all 2 bundles passed, in "));
  const Json all = testing::read_json(journal);
  ASSERT_EQ(all["reports"].size(), 2u) << r.out;
  EXPECT_EQ(all["reports"][0]["bundle"], (s / "a" / "Gain.lv2").string());
  EXPECT_EQ(all["reports"][1]["bundle"], (s / "b" / "Synth.lv2").string());

  r = run_korvel({"check", "--installed", "--target", "lv2-linux", "--only", "scan-and-load", "--shard", "2/2"}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, StartsWith("installed: 2 plug-ins, 1 found more than once and checked once; " + places +
                                "shard 2 of 2: 1 of 2 bundles\n\nkorvel check Synth.lv2\n"));

  r = run_korvel({"check", "--installed", "--target", "lv2-linux"}, {{"HOME", (s / "home").string()}, {"LV2_PATH", (s / "gone").string()}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "installed: 0 plug-ins; LV2: " + (s / "gone").string() + " not there\n\n");
  EXPECT_EQ(r.err, "korvel: no .lv2 bundles installed\n");
}

// Each row sets one mode and runs the one feature meant to catch it, so exit status 1 can come
// from no other feature. The evidence text then shows that it failed for the expected reason.
TEST(CheckEndToEnd, EachFaultyModeTurnsItsFeatureRed) {
  struct Case {
    std::string mode;
    std::string feature;
    std::string evidence;  // part of the first failure's text
  };
  // The modes "nan" and "denormal" turn the same feature red, and the evidence tells them apart.
  // In the "dc" row a peak of -20.0 dB stands 70 dB above the limit of -90 dB.
  const std::vector<Case> cases = {
      {"nan", "nan-and-denormal", "are not finite numbers"},
      {"noise", "offline-determinism", "the largest difference is "},
      {"dc", "silence-in-silence-out", "the peak is -20.0 dB, the limit is -90 dB"},
      {"state-loss", "state-round-trip", "parameters differ"},
      {"refuse", "scan-and-load", "blocks were answered with an error"},
      {"burn=50", "cpu-budget", "runs cost"},
      {"denormal", "nan-and-denormal", "the steady cost was "},
  };
  for (const Case& c : cases) {
    const CheckRun r = check(fixture("Faulty"), {c.feature}, {}, {{"FAULTY_MODE", c.mode}});
    EXPECT_EQ(r.run.status, 1) << c.mode << "\n" << r.run.out;
    ASSERT_TRUE(r.journal.is_object()) << c.mode;
    const Json* f = feature_of(r.journal, c.feature);
    // Has to be an ASSERT, because the next lines dereference the pointer.
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_EQ((*f)["ok"], false) << c.mode;
    EXPECT_THAT(first_failure(*f), HasSubstr(c.evidence)) << c.mode;
    EXPECT_THAT(r.run.out, HasSubstr("\n  FAIL  ")) << c.mode;
  }
}

// Wide's only audio class is named in the Unicode class record alone: it is found, checked and
// shown under that name on the console, in the journal, on the report page and in the badge.
TEST(CheckEndToEnd, AClassNamedOnlyInUnicodeIsCheckedAndReportedUnderItsName) {
  // The name mixes Latin, Chinese and Arabic letters, which take two or three bytes each in UTF-8,
  // so cutting or converting it anywhere on the way would show.
  const std::string name = "Verst\u00e4rker \u5897\u5e45 \u0645\u0636\u062e\u0645";
  const CheckRun r = check(fixture("Wide"), testing::kNoDisplayFeatures);
  EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
  ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
  EXPECT_EQ(r.journal["failed"], 0);
  EXPECT_EQ(r.journal["class"]["name"], name);
  EXPECT_EQ(r.journal["class"]["id"], "4B52564C5749444550524F4300000001");
  // Index 0 all the way down is the first step of the first scenario of the first feature, so this
  // relies on the order of kNoDisplayFeatures.
  const Json& loaded = r.journal["features"][0]["scenarios"][0]["cues"][0];
  EXPECT_THAT(loaded["evidence"].get<std::string>(), StartsWith(name + " by korvel, 1.0.0 in "));

  // A class id the bundle does not have: the console lists its classes by that name.
  const CheckRun other = check(fixture("Wide"), {"scan-and-load"}, {"--class", "000102030405060708090A0B0C0D0E0F"});
  // Status 1 and not 2: an unknown class id counts as a failed check, not as a refused argument.
  EXPECT_EQ(other.run.status, 1);
  EXPECT_THAT(other.run.out, HasSubstr("its audio classes: 4B52564C5749444550524F4300000001 (" + name + ")"));

  TempFolder s;
  // The temporary stream is flushed and closed at the semicolon, so the file is complete before
  // the report command reads it.
  std::ofstream(s / "journal.json") << json_indented(r.journal, false);
  const auto report = run_korvel({"report", (s / "journal.json").string(), "--out", (s / "r.html").string(),
                                  "--badge", (s / "b.svg").string()});
  ASSERT_EQ(report.status, 0) << report.err;
  const auto page = read_file(s / "r.html");
  const auto badge = read_file(s / "b.svg");
  // Both reads give an optional, and both must hold a value before they are dereferenced below.
  ASSERT_TRUE(page && badge);
  // The search is for the raw name, so letters written as numeric entities in the page would not
  // match.
  EXPECT_THAT(*page, HasSubstr(name));
  EXPECT_THAT(*badge, HasSubstr("<desc>Korvel Verified: " + name + " 1.0.0, run "));
}

// A read-only parameter is an output of the plug-in: after a reload it reads differently, and the
// state round trip leaves it out of the comparison.
TEST(CheckEndToEnd, ReadOnlyParametersAreLeftOutOfTheStateRoundTrip) {
  const CheckRun r = check(fixture("Faulty"), {"state-round-trip"}, {}, {{"FAULTY_MODE", "read-only-param"}});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  ASSERT_TRUE(r.journal.is_object()) << r.run.out << r.run.err;
  const Json& cues = r.journal["features"][0]["scenarios"][0]["cues"];
  // The last step is the comparison. Its count shows that one parameter was still compared, which
  // exit status 0 alone would not tell.
  EXPECT_EQ(cues.back()["evidence"], "1 parameters identical");
}

// Every scenario here dies and the run still goes on to the next one, writes a full journal and
// prints its summary, so a crash costs no more than its own scenario.
TEST(CheckEndToEnd, APlugInThatCrashesFailsEveryScenarioThatLoadsItAndNothingElseBreaks) {
  for (const char* mode : {"crash-load", "crash-create"}) {
    const CheckRun r = check(fixture("Faulty"), {"scan-and-load", "state-round-trip", "rate-and-buffer-sweep"}, {},
                             {{"FAULTY_MODE", mode}});
    EXPECT_EQ(r.run.status, 1) << mode;
    ASSERT_TRUE(r.journal.is_object()) << mode;
    EXPECT_EQ(r.journal["passed"], 0) << mode;
    // Scan and load has 2 scenarios and the rate and buffer sweep 8, which leaves 1 for the state
    // round trip: 11 in all.
    EXPECT_EQ(r.journal["failed"], 11) << mode;
    for (const Json& f : r.journal["features"]) {
      for (const Json& s : f["scenarios"]) {
        // Signal 11 is SIGSEGV on Linux. The text is compared whole, so a death by another signal
        // would fail here.
        EXPECT_EQ(s["died"], "the plug-in brought the test process down (signal 11)") << mode;
        EXPECT_EQ(s["cues"], Json::array()) << mode;
      }
    }
    EXPECT_THAT(r.run.out, HasSubstr("            -> the plug-in brought the test process down (signal 11)\n"));
    EXPECT_THAT(r.run.out, HasSubstr("\n11 of 11 scenarios failed, in "));
    EXPECT_THAT(r.run.out, HasSubstr("\n  scan and load\n    The class could not be found"));
  }
}

// Keyed is heard only as loud as its side-chain: every input hears the test signal, so audio goes
// through it in both formats, at the side-chain's level.
TEST(CheckEndToEnd, ASideChainKeyedEffectHearsTheSignalOnEveryInput) {
  for (const fs::path& keyed : {fixture("Keyed"), testing::clap_fixture("Keyed")}) {
    const CheckRun r = check(keyed, {"scan-and-load"});
    EXPECT_EQ(r.run.status, 0) << keyed << "\n" << r.run.out;
    EXPECT_THAT(r.run.out, HasSubstr("  pass  scan and load             2 scenarios \u00b7 -24.1 dB\n")) << r.run.out;
  }
}

TEST(CheckEndToEnd, EachInjectedRigFaultTurnsItsFeatureRedOnTheCleanPlugIn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nan", "nan-and-denormal"},
      {"noise", "offline-determinism"},
      {"state-loss", "state-round-trip"},
      {"slow", "cpu-budget"},
      {"adds-into-output", "output-buffers"},
      {"latency-short", "latency"},
      {"tail-short", "tail"},
      {"blows-up-at-384k", "sample-rates"},
  };
  for (const auto& [fault, feature] : cases) {
    const CheckRun clean = check(fixture("Gain"), {feature});
    EXPECT_EQ(clean.run.status, 0) << feature << "\n" << clean.run.out;
    const CheckRun r = check(fixture("Gain"), {feature}, {"--inject", fault});
    EXPECT_EQ(r.run.status, 1) << fault << "\n" << r.run.out;
    ASSERT_TRUE(r.journal.is_object()) << fault;
    EXPECT_EQ(r.journal["injected"], fault);
    EXPECT_EQ(r.journal["features"][0]["ok"], false) << fault;
  }
}

TEST(CheckEndToEnd, ADeclaredProfileIsShownRecordedAndApplied) {
  TempFolder s;
  const fs::path profile = s / "mine.json";
  // The budget is written as the integer 20 and the reason with spaces around it, to show below
  // that the journal holds 20.0 and the trimmed text.
  std::ofstream(profile) << R"({"cpu_budget": 20, "why": "  it is heavy  "})";
  const CheckRun r = check(fixture("Gain"), {"cpu-budget"}, {"--profile", profile.string()});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_THAT(r.run.out, HasSubstr("\nprofile: declared by the developer (mine.json). Not a Korvel profile; a "
                                   "certification run does not honour it. Why: it is heavy\n\n"));
  ASSERT_TRUE(r.journal.is_object());
  // Comparing the compact text pins the whole object: an undeclared chord is null, the file is
  // named without its folder, and an extra key would fail the test.
  EXPECT_EQ(json_compact(r.journal["profile"]),
            R"({"chord":null,"cpu_budget":20.0,"file":"mine.json","source":"declared","why":"it is heavy"})");
  // The child judged against the declared budget.
  const Json& cue = r.journal["features"][0]["scenarios"][0]["cues"][4];
  // The step is picked by position, so its text is checked first; if steps are added before it,
  // this line tells so.
  EXPECT_EQ(cue["text"], "the best run's steady cost was under the CPU budget");
  EXPECT_THAT(cue["evidence"].get<std::string>(), HasSubstr("[budget raised to 20 %]"));
}

TEST(CheckEndToEnd, BadInputIsRefusedBeforeAnythingStarts) {
  TempFolder s;
  fs::create_directories(s / "custom");
  std::ofstream(s / "custom" / "x.feature") << "Feature: X\n\n  Scenario: Y\n    Given the plug-in is loaded\n"
                                               "    Then the output is quiet\n";
  std::ofstream(s / "broken.json") << "{\"cpu_budget\": 20";
  fs::create_directories(s / "empty");
  // The paths check cannot take: a plain file, a bundle misnamed, a .vst3 without its code, a broken
  // link; a CLAP plug-in that --target keeps out or that --plate is given with.
  std::ofstream(s / "notes.txt") << "x";
  std::ofstream(s / "Plugin.clap") << "x";
  fs::create_directories(s / "Gain" / "Contents" / "x86_64-linux");
  fs::create_directories(s / "Hollow.vst3" / "Contents");
  fs::create_symlink(s / "gone.vst3", s / "Link.vst3");
  const std::string expected =
      "expected a .vst3 bundle (a folder holding Contents/x86_64-linux/<name>.so), a .clap plug-in, a .lv2 bundle (a "
      "folder holding manifest.ttl) or a folder of them\n";
  const std::string gain = fixture("Gain").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"check", (s / "Nope.vst3").string()}, fmt::format("korvel: {} does not exist\n", (s / "Nope.vst3").string())},
      {{"check", (s / "empty").string()},
       fmt::format("korvel: no .vst3 bundles, .clap plug-ins or .lv2 bundles in {}\n", (s / "empty").string())},
      {{"check", (s / "empty").string(), "--target", "clap-linux"},
       fmt::format("korvel: no .clap plug-ins in {}\n", (s / "empty").string())},
      {{"check", (s / "Plugin.clap").string(), "--target", "vst3-linux"},
       fmt::format("korvel: {} is checked as clap-linux, and --target vst3-linux keeps it out\n",
                   (s / "Plugin.clap").string())},
      {{"check", (s / "Plugin.clap").string(), "--plate", (s / "empty").string()},
       fmt::format("korvel: --plate goes with a .vst3 bundle, not a CLAP plug-in ({})\n", (s / "Plugin.clap").string())},
      {{"selftest", (s / "Plugin.clap").string(), "--plate", (s / "empty").string()},
       fmt::format("korvel: --plate goes with a .vst3 bundle, not a CLAP plug-in ({})\n", (s / "Plugin.clap").string())},
      {{"check", (s / "notes.txt").string()}, "korvel: " + (s / "notes.txt").string() + " is a plain file, not a bundle: " + expected},
      {{"check", (s / "Gain").string()},
       "korvel: " + (s / "Gain").string() + " is a folder whose name does not end in .vst3: " + expected},
      {{"check", (s / "Hollow.vst3").string()},
       "korvel: " + (s / "Hollow.vst3").string() + " is a folder without Contents/x86_64-linux/Hollow.so: " + expected},
      {{"check", (s / "Link.vst3").string()}, "korvel: " + (s / "Link.vst3").string() + " is a broken link: " + expected},
      {{"calibrate", (s / "notes.txt").string()},
       "korvel: " + (s / "notes.txt").string() + " is a plain file, not a bundle: " + expected},
      {{"check", gain, "--only", "nope"},
       "korvel: no feature called \"nope\"; there are: scan-and-load, parameter-fuzz, state-round-trip, "
       "rate-and-buffer-sweep, nan-and-denormal, silence-in-silence-out, cpu-budget, editor-open-and-close, "
       "offline-determinism, format-validator, state-streams, block-sizes, re-activation, automation, buses, threads, host-callback-threads, output-buffers, presets, "
       "latency, tail, bypass, silence-flags, sample-accurate-changes, sample-rates, real-time-claim\n"},
      {{"check", gain, "--profile", (s / "broken.json").string()},
       fmt::format("korvel: {}: not JSON: ", (s / "broken.json").string())},
      {{"check", "--installed", gain},
       "korvel: --installed checks the places hosts look in and takes no path: " + gain + "\n"},
      {{"selftest", "--installed"}, "korvel: --installed goes with check, not selftest\n"},
      {{"check", gain, "--features", (s / "custom").string()},
       "korvel: steps that are not in the vocabulary (nothing was run):\n  x.feature line 5: Then the output is quiet\n"},
  };
  for (const Case& c : cases) {
    const auto r = run_korvel(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_THAT(r.err, StartsWith(c.message)) << c.args[1];
  }
}

// ---- the scenario child on its own ----

Json result_of(const platform::ToolRun& r) {
  // Status 0 means that the child gave an answer, not that the scenario passed: a failed scenario
  // also comes through here, with "ok" false in its result.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("@@korvel-result {"));
  // The first line break must be the last character, so nothing the plug-in prints may end up on
  // stdout beside the result.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line only:\n" << r.out;
  // The marker with its space is 16 characters long, so the JSON starts at index 16. Parsing runs
  // without exceptions, and bad text gives a discarded value.
  return Json::parse(r.out.substr(16), nullptr, false);
}

TEST(RunOne, AnswersWithOneResultLineOfCues) {
  // Scenarios are counted from 0, so "1" is the second of the two.
  const Json r = result_of(run_korvel({"run-one", fixture("Synth").string(), "--feature", "scan-and-load", "--scenario", "1"}));
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(json_compact(r["class"]), R"({"id":"4B52564C53594E5450524F4300000001","name":"Synth","vendor":"korvel","version":"1.0.0"})");
  // The count is asserted before steps are picked by index.
  ASSERT_EQ(r["cues"].size(), 6u);
  const Json& render = r["cues"][2];
  EXPECT_EQ(render["kw"], "When");
  EXPECT_EQ(render["text"], "2 seconds are rendered with a tone in and a chord held");
  // The time differs from run to run, so its type is checked and not its value.
  EXPECT_TRUE(render["ms"].is_number_float());
  ASSERT_EQ(render["data"].size(), 2u);
  EXPECT_EQ(render["data"][0]["kind"], "render");
  EXPECT_EQ(render["data"][1]["kind"], "realtime");  // the real-time watch of the same render
  EXPECT_EQ(render["data"][1]["calls"], 0);
  // What a step did not produce is still present in its cue, as null or as an empty list.
  EXPECT_TRUE(render["shot"].is_null());
  EXPECT_TRUE(render["audio"].is_null());
  EXPECT_EQ(render["frames"], Json::array());
  EXPECT_EQ(r["cues"][3]["data"], Json::array());  // a check measures nothing new
}

TEST(RunOne, StepsAfterTheFirstFailureAreNotRun) {
  const Json r = result_of(run_korvel({"run-one", fixture("Faulty").string(), "--feature", "nan-and-denormal", "--scenario", "0"},
                                      {{"FAULTY_MODE", "nan"}}));
  EXPECT_EQ(r["ok"], false);
  // All seven steps are listed although the fifth one failed, so a reader of the result still sees
  // the whole scenario.
  ASSERT_EQ(r["cues"].size(), 7u);
  EXPECT_EQ(r["cues"][4]["ok"], false);
  EXPECT_EQ(r["cues"][4]["text"], "every sample is a finite number");
  // A step that was not run has a null "ok" and carries no time and no data.
  EXPECT_EQ(json_compact(r["cues"][5]), R"({"evidence":"not run","kw":"And","ok":null,"text":"no block was refused"})");
  EXPECT_EQ(r["cues"][6]["evidence"], "not run");
}

// Entries that cannot be used are dropped without an error: "60,x,64" keeps two notes, "60, 64"
// with its space keeps one, and three of the five entries in "+60,,300,61,62" count.
TEST(RunOne, TheChordOptionIsReadLeniently) {
  // The note count shows in the budget step's evidence: "({} notes; runs: ...)".
  for (const auto& [chord, notes] : std::vector<std::pair<std::string, std::string>>{
           {"60,x,64", "(2 notes;"}, {"60, 64", "(1 notes;"}, {"+60,,300,61,62", "(3 notes;"}}) {
    const Json r = result_of(run_korvel({"run-one", fixture("Gain").string(), "--feature", "cpu-budget", "--scenario",
                                         "0", "--chord", chord}));
    EXPECT_THAT(r["cues"][4]["evidence"].get<std::string>(), HasSubstr(notes)) << chord;
  }
}

// Leaving an option out gives the same message as a wrong value. Scenario "2" is one past the end,
// as scan-and-load has scenarios 0 and 1.
TEST(RunOne, ArgumentErrorsEndWithoutAResult) {
  const std::string gain = fixture("Gain").string();
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"run-one", gain, "--feature", "nope", "--scenario", "0"}, "korvel: no such feature\n"},
           {{"run-one", gain, "--scenario", "0"}, "korvel: no such feature\n"},
           {{"run-one", gain, "--feature", "scan-and-load", "--scenario", "2"}, "korvel: no such scenario\n"},
           {{"run-one", gain, "--feature", "scan-and-load"}, "korvel: no such scenario\n"},
       }) {
    const auto r = run_korvel(args);
    EXPECT_EQ(r.status, 2);
    // With stdout empty, a caller looking for the result line cannot take a refused call for an
    // answer.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message);
  }
}

}  // namespace
}  // namespace korvel
