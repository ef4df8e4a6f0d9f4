#include "run/check.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/build_info.h"
#include "common/files.h"
#include "host/format.h"
#include "platform/process.h"
#include "run/profiles.h"
#include "run/suite.h"
#include "run/weights.h"
#include "support/scoped.h"

namespace korvel::check_detail {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A scratch folder for one test, removed at its end.
class Scratch : public ::korvel::testing::TempFolder {
 public:
  // A shell script standing in for the scenario child.
  fs::path script(const std::string& name, const std::string& body) const {
    const fs::path p = path() / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
};

// True when this process has no child left, reaped or not: no zombie was left behind.
bool no_children_left() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

Opts opts_for(const fs::path& bundle) {
  Opts o;
  o.bundle = bundle.string();
  return o;
}

ChildSetup stand_in(const fs::path& program, std::chrono::milliseconds limit = 30s) {
  ChildSetup s;
  s.program = program;
  s.limit = limit;
  s.drain = 300ms;
  s.times_file = fs::path();  // no time cache: the order is the steps' guess, and the state folder is left alone
  return s;
}

TEST(FindResult, TakesTheLastLineThatCarriesAParsableObject) {
  struct Case {
    std::string output;
    std::optional<int> n;  // the "n" of the result found
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"no marker at all\n", std::nullopt},
      {"plug-in noise\n@@korvel-result {\"n\":1}\n", 1},
      {"@@korvel-result {not json\n@@korvel-result {\"n\":2}\n", 2},
      {"@@korvel-result {\"n\":3}\n@@korvel-result {not json\n", 3},
      {"@@korvel-result {\"n\":4}\n@@korvel-result {\"n\":5}\ntrailing text\n", 5},
      {"@@korvel-result {\"n\":6}\r\nmore\r\n", 6},
      {"said by the plug-in: @@korvel-result {\"n\":7}", 7},  // the marker may stand mid-line; no final line feed
      {"@@korvel-result {\"n\":8}\n@@korvel-result 5\n@@korvel-result [1]\n", 8},  // a result is an object
      {"@@korvel-result{\"n\":9}\n", std::nullopt},  // the marker has its space
  };
  for (const Case& c : cases) {
    const auto found = find_result(c.output);
    ASSERT_EQ(found.has_value(), c.n.has_value()) << c.output;
    if (c.n) {
      EXPECT_EQ((*found)["n"], *c.n) << c.output;
    }
  }
}

TEST(DeathMessage, TimeoutSignalOrExitStatus) {
  EXPECT_EQ(death_message(true, {-1, 9}, 240s), "the scenario did not finish in 240 seconds and was stopped");
  EXPECT_EQ(death_message(false, {-1, 6}, 240s), "the plug-in brought the test process down (signal 6)");
  EXPECT_EQ(death_message(false, {2, 0}, 240s), "the test process ended without an answer (exit status: 2)");
  EXPECT_EQ(death_message(false, {0, 0}, 240s), "the test process ended without an answer (exit status: 0)");
}

TEST(ParsePid, DecimalWithinThirtyTwoBits) {
  EXPECT_EQ(parse_pid("1234"), 1234u);
  EXPECT_EQ(parse_pid("  +77\n"), 77u);
  EXPECT_EQ(parse_pid("4294967295"), 4294967295u);
  for (const char* bad : {"", "  ", "+", "-5", "4294967296", "99999999999999999999999", "12a", "1 2", "0x10"})
    EXPECT_EQ(parse_pid(bad), std::nullopt) << bad;
}

TEST(ChildArgs, FixedOrderAndOnlyTheOptionsThatAreSet) {
  Opts o = opts_for("/b/Gain.vst3");
  EXPECT_THAT(child_args(o, "cpu-budget", 1),
              ElementsAre("run-one", "/b/Gain.vst3", "--feature", "cpu-budget", "--scenario", "1"));
  o.plate = "/p";
  o.inject = "nan";
  o.features = "/f";
  o.chord = "60,64";
  o.class_id = "ABC";
  o.profile = Declared{"/x/mine.json", "mine.json", "because", std::nullopt, 20.0};
  o.only = {"scan-and-load"};
  o.json = "/j.json";
  o.video = "/v.mp4";
  EXPECT_THAT(child_args(o, "f", 12),
              ElementsAre("run-one", "/b/Gain.vst3", "--feature", "f", "--scenario", "12", "--class", "ABC", "--chord",
                          "60,64", "--features", "/f", "--inject", "nan", "--profile", "/x/mine.json", "--plate", "/p"));
}

// The filming pass runs its children one at a time unless its display keeps each window's own
// pixels; then, like the clean pass, as many as --jobs, else the usable cores up to 4.
TEST(JobsOf, TheFilmingPassGoesSideBySideOnlyWhereEachWindowKeepsItsPixels) {
  const unsigned cores = platform::usable_cores();
  struct Case {
    bool filming;
    bool own_pixels;
    std::optional<unsigned> jobs;
    unsigned expected;
  };
  for (const Case& c : {Case{false, false, std::nullopt, cores}, Case{false, false, 3u, 3u},
                        Case{true, false, std::nullopt, 1u}, Case{true, false, 3u, 1u},
                        Case{true, true, std::nullopt, cores}, Case{true, true, 3u, 3u}, Case{true, true, 1u, 1u}}) {
    Opts o = opts_for("/b/Gain.vst3");
    if (c.filming) o.shots = "/tmp/shots";
    o.own_pixels = c.own_pixels;
    o.jobs = c.jobs;
    EXPECT_EQ(jobs_of(o), c.expected) << "filming " << c.filming << ", own pixels " << c.own_pixels << ", jobs "
                                      << c.jobs.value_or(0);
  }
}

TEST(Profiles, LinesAndJournalObjectForDeclaredBuiltInAndNone) {
  Opts none = opts_for("/b/Gain.vst3");
  EXPECT_TRUE(profile_lines(none).empty());
  EXPECT_TRUE(profile_json(none).is_null());

  const Opts gruvel = opts_for("/b/Gruvel.vst3");
  const auto budget = profile_lines(gruvel);
  ASSERT_EQ(budget.size(), 1u);
  EXPECT_TRUE(budget[0].starts_with("profile: CPU budget raised to 35 %. Temporary waiver (raised from 10 %).")) << budget[0];
  const Json gj = profile_json(gruvel);
  EXPECT_EQ(gj["source"], "korvel");
  EXPECT_EQ(gj["cpu_budget"].dump(), "35.0");
  EXPECT_TRUE(gj["chord"].is_null());
  EXPECT_FALSE(gj.contains("file"));

  const Opts touch = opts_for("/b/GruvelTouch.vst3");
  EXPECT_THAT(profile_lines(touch),
              ElementsAre("profile: played with notes 36,45,51. A drum/pad controller: it answers to its own note map "
                          "(36, 45, 51), not to a pitched chord."));
  EXPECT_TRUE(profile_json(touch)["cpu_budget"].is_null());

  // A declared profile replaces the built-in one, in the console and in the journal.
  Opts declared = opts_for("/b/Gruvel.vst3");
  declared.profile = Declared{"/x/mine.json", "mine.json", "it is heavy", std::nullopt, 20.0};
  EXPECT_THAT(profile_lines(declared),
              ElementsAre("profile: declared by the developer (mine.json). Not a Korvel profile; a certification run "
                          "does not honour it. Why: it is heavy"));
  EXPECT_EQ(json_compact(profile_json(declared)),
            R"({"chord":null,"cpu_budget":20.0,"file":"mine.json","source":"declared","why":"it is heavy"})");
}

// ---- spawn_one against stand-in children ----

TEST(SpawnOne, TurnsEachWayAChildEndsIntoAResult) {
  Scratch s;
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> died;  // none: the child's own result is expected
  };
  const std::vector<Case> cases = {
      {"answers", "echo 'plug-in chatter'\necho '@@korvel-result {\"ok\":true,\"cues\":[],\"class\":null}'", std::nullopt},
      {"answers then crashes", "echo '@@korvel-result {\"ok\":true,\"cues\":[]}'\nkill -SEGV $$", std::nullopt},
      {"bad argument", "echo 'usage' >&2\nexit 2", "the test process ended without an answer (exit status: 2)"},
      {"quiet exit", "exit 0", "the test process ended without an answer (exit status: 0)"},
      {"garbage", "echo '@@korvel-result {not json'\nexit 0", "the test process ended without an answer (exit status: 0)"},
      {"abort", "kill -ABRT $$", "the plug-in brought the test process down (signal 6)"},
      {"segfault", "echo '@@korvel-result {half'\nkill -SEGV $$", "the plug-in brought the test process down (signal 11)"},
  };
  for (const Case& c : cases) {
    const Json r = spawn_one(opts_for(s.path()), "f", 0, stand_in(s.script("child", c.body)));
    if (c.died) {
      EXPECT_EQ(r, (Json{{"ok", false}, {"cues", Json::array()}, {"class", nullptr}, {"died", *c.died}})) << c.name;
    } else {
      EXPECT_EQ(r["ok"], true) << c.name;
      EXPECT_FALSE(r.contains("died")) << c.name;
    }
    EXPECT_TRUE(no_children_left()) << c.name;
  }
}

TEST(SpawnOne, KillsAChildPastTheLimitAndReapsIt) {
  Scratch s;
  const Json r = spawn_one(opts_for(s.path()), "f", 0, stand_in(s.script("hang", "exec sleep 60"), 300ms));
  EXPECT_EQ(r["died"], "the scenario did not finish in 0.3 seconds and was stopped");
  EXPECT_EQ(r["ok"], false);
  EXPECT_TRUE(no_children_left());
}

TEST(SpawnOne, AProgramThatCannotStart) {
  Scratch s;
  const Json r = spawn_one(opts_for(s.path()), "f", 0, stand_in(s.path() / "missing"));
  EXPECT_EQ(r["died"], "the test process would not start: No such file or directory");
  EXPECT_TRUE(no_children_left());
}

TEST(SpawnOne, DrainsLargeOutputAndStopsReadingWhenAGrandchildHoldsThePipe) {
  Scratch s;
  // 300 KB before the answer: more than a pipe holds, so the child blocks unless it is read as it writes.
  const Json big = spawn_one(opts_for(s.path()), "f", 0,
                             stand_in(s.script("big", "head -c 300000 /dev/zero | tr '\\0' 'x'\necho\n"
                                                      "echo '@@korvel-result {\"ok\":true,\"n\":1}'")));
  EXPECT_EQ(big["n"], 1);

  // A process left behind by the child keeps the write end open; the answer is still taken.
  const fs::path pid_note = s.path() / "sleeper.pid";
  const Json held = spawn_one(opts_for(s.path()), "f", 0,
                              stand_in(s.script("holder", "sleep 30 &\necho $! > '" + pid_note.string() + "'\n"
                                                          "echo '@@korvel-result {\"ok\":true,\"n\":2}'")));
  EXPECT_EQ(held["n"], 2);
  if (auto pid = read_file(pid_note)) ::kill(std::atoi(pid->c_str()), SIGKILL);
}

TEST(SpawnOne, GivesTheChildItsArgumentsEnvironmentAndPidFileAndRemovesTheFile) {
  Scratch s;
  const fs::path seen = s.path() / "seen";
  const fs::path child = s.script("env", "echo \"$*\" > '" + seen.string() + "'\n"
                                         "echo \"shots=${KORVEL_VERIFY_SHOTS-unset}\" >> '" + seen.string() + "'\n"
                                         "echo \"pidfile=$KORVEL_VERIFY_APP_PID_FILE\" >> '" + seen.string() + "'\n"
                                         "echo ' +4242 ' > \"$KORVEL_VERIFY_APP_PID_FILE\"\n"
                                         "read line; echo \"stdin=$line\" >> '" + seen.string() + "'\n"
                                         "echo '@@korvel-result {\"ok\":true}'");
  Opts o = opts_for(s.path());
  o.chord = "60";
  ::setenv("KORVEL_VERIFY_SHOTS", "/inherited", 1);  // not the filming pass: not passed on
  (void)spawn_one(o, "cpu-budget", 3, stand_in(child));
  const fs::path pids = pid_file("cpu-budget", 3);
  EXPECT_EQ(pids.filename().string(), fmt::format("korvel-verify-{}-cpu-budget-3.pid", ::getpid()));
  EXPECT_EQ(*read_file(seen), fmt::format("run-one {} --feature cpu-budget --scenario 3 --chord 60\n"
                                          "shots=unset\npidfile={}\nstdin=\n",
                                          s.path().string(), pids.string()));
  EXPECT_FALSE(fs::exists(pids));

  o.shots = (s.path() / "shots").string();
  (void)spawn_one(o, "cpu-budget", 3, stand_in(child));
  EXPECT_THAT(*read_file(seen), HasSubstr("shots=" + *o.shots + "\n"));
  ::unsetenv("KORVEL_VERIFY_SHOTS");
  EXPECT_TRUE(no_children_left());
}

// ---- the whole check against a stand-in child ----

// Answers as the real child would, by feature id ($4) and scenario index ($6).
constexpr const char* kStandInSuite = R"(
cue() { printf '{"kw":"%s","text":"%s","ok":%s,"evidence":"%s","ms":1.0,"data":[]}' "$1" "$2" "$3" "$4"; }
klass='{"id":"00112233445566778899AABBCCDDEEFF","name":"Fake","vendor":"Us","version":"1.0"}'
case "$4-$6" in
  scan-and-load-0) echo "@@korvel-result {\"ok\":true,\"class\":null,\"cues\":[$(cue Given 'the plug-in is loaded' true 'Fake by Us, 1.0 in 3 ms'),$(cue Then 'it loaded in under 5 seconds' true '0.00 s')]}" ;;
  scan-and-load-1) echo "@@korvel-result {\"ok\":true,\"class\":$klass,\"cues\":[$(cue Then 'the output is louder than -80 dB' true '-3.0 dB')]}" ;;
  cpu-budget-0) echo "@@korvel-result {\"ok\":false,\"class\":$klass,\"cues\":[$(cue Given 'the plug-in is loaded' true 'x'),$(cue Then 'no block was refused' false '2 of 9 blocks were answered with an error'),{\"kw\":\"And\",\"text\":\"later\",\"ok\":null,\"evidence\":\"not run\"}]}" ;;
  cpu-budget-1) exit 3 ;;
  *) exit 9 ;;
esac
)";

TEST(Check, PrintsTheReportAndBuildsTheJournalInListOrder) {
  Scratch s;
  const fs::path bundle = s.path() / "Fake.vst3";
  fs::create_directories(bundle);
  Opts o = opts_for(bundle);
  o.only = {"cpu-budget", "scan-and-load", "cpu-budget"};  // list order wins; a name given twice runs once
  o.inject = "slow";

  ::testing::internal::CaptureStdout();
  const CheckOutcome out = check(o, stand_in(s.script("suite", kStandInSuite)));
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(no_children_left());

  EXPECT_EQ(out.failed, 2u);
  const std::string head = "korvel check Fake.vst3\n"
                           "tier 1 \u00b7 2 tests \u00b7 vst3 on linux (reference: Linux, x86-64)\n"
                           "\n"
                           "  pass  scan and load             2 scenarios \u00b7 -3.0 dB\n"
                           "  FAIL  cpu budget                2 of 2 scenarios failed\n"
                           "          A held chord in small blocks stays inside the budget\n"
                           "            Then no block was refused\n"
                           "            -> 2 of 9 blocks were answered with an error\n"
                           "          A single note is a light load\n"
                           "            -> the test process ended without an answer (exit status: 3)\n"
                           "\n"
                           "2 of 4 scenarios failed, in ";
  ASSERT_TRUE(console.starts_with(head)) << console;
  EXPECT_THAT(console, HasSubstr(" s.\n  cpu budget\n    The plug-in costs more of a block than the budget allows."));
  EXPECT_TRUE(console.ends_with("    See docs: tests/cpu-budget\nsignature: unsigned\n")) << console;

  const Json& j = out.journal;
  EXPECT_EQ(j["bundle"], bundle.string());
  EXPECT_EQ(j["failed"], 2);
  EXPECT_EQ(j["passed"], 2);
  EXPECT_EQ(j["injected"], "slow");
  EXPECT_TRUE(j["profile"].is_null());
  EXPECT_EQ(j["class"]["name"], "Fake");  // the first non-null class
  EXPECT_EQ(j["target"], host::formats().front()->target);
  EXPECT_EQ(j["reference"], kReference);
  EXPECT_EQ(j["suite"]["custom_features"], false);
  EXPECT_EQ(j["suite"]["name"], "tier1");
  EXPECT_EQ(j["signature"]["text"], "unsigned");
  EXPECT_EQ(j["bundle_hash"].get<std::string>().size(), 64u);
  EXPECT_TRUE(j["run_id"].get<std::string>().starts_with("r-"));
  EXPECT_TRUE(j["seconds"].is_number_float());
  ASSERT_EQ(j["features"].size(), 2u);
  EXPECT_EQ(j["features"][0]["slug"], "scan-and-load");
  EXPECT_EQ(j["features"][0]["feature"], "Scan and load");
  EXPECT_EQ(j["features"][0]["ok"], true);
  const Json& budget = j["features"][1];
  EXPECT_EQ(budget["ok"], false);
  ASSERT_EQ(budget["scenarios"].size(), 2u);
  EXPECT_EQ(budget["scenarios"][0]["cues"].size(), 3u);
  EXPECT_TRUE(budget["scenarios"][0]["died"].is_null());
  EXPECT_TRUE(budget["scenarios"][0]["seconds"].is_number_float());
  EXPECT_EQ(budget["scenarios"][1]["died"], "the test process ended without an answer (exit status: 3)");
  EXPECT_EQ(budget["scenarios"][1]["cues"], Json::array());
  EXPECT_EQ(budget["scenarios"][1]["scenario"], "A single note is a light load");
}

// Answers every built-in scenario after a short while, noting its start and end in a log; the
// CPU budget fails, the editor's child dies.
std::string logging_suite(const fs::path& log) {
  return fmt::format(R"(
log='{}'
echo "start $4-$6" >> "$log"
sleep 0.15
cue() {{ printf '{{"kw":"%s","text":"%s","ok":%s,"evidence":"%s","ms":1.0,"data":[]}}' "$1" "$2" "$3" "$4"; }}
klass='{{"id":"00112233445566778899AABBCCDDEEFF","name":"Fake","vendor":"Us","version":"1.0"}}'
echo "end $4-$6" >> "$log"
case "$4" in
  cpu-budget) echo "@@korvel-result {{\"ok\":false,\"class\":$klass,\"cues\":[$(cue Then 'the steady cost was under the CPU budget' false "$6: 12.0 %")]}}" ;;
  editor-open-and-close) kill -KILL $$ ;;
  *) echo "@@korvel-result {{\"ok\":true,\"class\":$klass,\"cues\":[$(cue Then 'it passed' true "$4 $6")]}}" ;;
esac
)",
                     log.string());
}

// The console and the journal with their times taken out.
std::string console_without_times(std::string text) {
  for (const std::string mark : {" scenarios failed, in ", " scenarios in "}) {
    const auto at = text.find(mark);
    if (at != std::string::npos) text.erase(at + mark.size(), text.find(" s.", at) - at - mark.size());
  }
  return text;
}

Json journal_without_times(Json j) {
  j.erase("seconds");
  for (Json& feature : j["features"])
    for (Json& scenario : feature["scenarios"]) scenario.erase("seconds");
  return j;
}

TEST(Check, SideBySideGivesTheSameReportAndRunsTimedFeaturesAlone) {
  Scratch s;
  const fs::path bundle = s.path() / "Fake.vst3";
  fs::create_directories(bundle);
  const fs::path log = s.path() / "log";
  const ChildSetup setup = stand_in(s.script("suite", logging_suite(log)));

  auto run = [&](unsigned jobs, std::string& console) {
    Opts o = opts_for(bundle);
    o.jobs = jobs;
    fs::remove(log);
    ::testing::internal::CaptureStdout();
    CheckOutcome out = check(o, setup);
    console = ::testing::internal::GetCapturedStdout();
    return out;
  };
  std::string one_console, four_console;
  const CheckOutcome one = run(1, one_console);
  const std::string one_log = read_file(log).ok() ? read_file(log).value() : "";
  const CheckOutcome four = run(4, four_console);
  const std::string four_log = read_file(log).ok() ? read_file(log).value() : "";

  EXPECT_EQ(one.failed, 3u);  // two CPU budget scenarios and the editor's
  EXPECT_EQ(four.failed, one.failed);
  EXPECT_EQ(console_without_times(four_console), console_without_times(one_console));
  EXPECT_THAT(one_console, HasSubstr("the plug-in brought the test process down (signal 9)"));
  EXPECT_EQ(journal_without_times(four.journal), journal_without_times(one.journal));
  EXPECT_TRUE(no_children_left());

  // One by one, in suite order; side by side, at most four alive, and a scenario that reads time or
  // cost (scan and load's first, NaN and denormal, CPU budget) with nothing else alive.
  auto timed_scenario = [](const std::string& who) {
    return who == "scan-and-load-0" || who == "nan-and-denormal-0" || who.starts_with("cpu-budget");
  };
  auto check_log = [&](const std::string& text, unsigned jobs) {
    std::set<std::string> open;
    std::size_t most = 0, lines = 0;
    std::vector<std::string> starts;
    std::istringstream in(text);
    for (std::string event, who; in >> event >> who; ++lines) {
      const bool timed = timed_scenario(who);
      if (event == "start") {
        EXPECT_TRUE(!timed || open.empty()) << who << " started beside others";
        for (const std::string& other : open) EXPECT_FALSE(timed_scenario(other)) << who << " started beside " << other;
        open.insert(who);
        starts.push_back(who);
        most = std::max(most, open.size());
      } else {
        open.erase(who);
      }
    }
    EXPECT_EQ(lines, 38u);
    EXPECT_LE(most, jobs);
    return std::make_pair(most, starts);
  };
  const auto [one_most, one_starts] = check_log(one_log, 1);
  const auto [four_most, four_starts] = check_log(four_log, 4);
  EXPECT_EQ(one_most, 1u);
  EXPECT_EQ(one_starts.front(), "scan-and-load-0");
  EXPECT_EQ(one_starts.back(), "format-validator-0");
  EXPECT_GE(four_most, 2u);  // fifteen shared scenarios of 0.15 s each
  // The editor's long scenario is among the first shared ones started (in the log, the four that
  // start together may come in any order).
  ASSERT_GE(four_starts.size(), 8u);
  EXPECT_THAT(std::vector<std::string>(four_starts.begin() + 4, four_starts.begin() + 8),
              ::testing::Contains("editor-open-and-close-0"));
}

TEST(Check, TheScenarioThatTookLongestLastTimeStartsFirstAndTheReportStaysInSuiteOrder) {
  Scratch s;
  const fs::path bundle = s.path() / "Fake.vst3";
  fs::create_directories(bundle);
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents" / "code") << "bytes to hash";
  const std::vector<std::string> only = {"state-round-trip", "silence-in-silence-out", "offline-determinism",
                                         "format-validator"};
  // The scenario its steps make look shortest is the one that takes longest.
  std::string slow;
  double lightest = 1e9;
  for (const auto& [id, feature] : features(std::nullopt, false))
    if (std::find(only.begin(), only.end(), id) != only.end())
      for (std::size_t i = 0; i < feature.scenarios.size(); ++i) {
        const Job job = scenario_job(feature.scenarios[i], nullptr);
        ASSERT_FALSE(job.alone) << id;
        if (job.weight <= lightest) {  // of equals, the last added starts last
          lightest = job.weight;
          slow = fmt::format("{}-{}", id, i);
        }
      }
  const fs::path log = s.path() / "log";
  ChildSetup setup = stand_in(s.script("child", fmt::format(R"(echo "start $4-$6" >> '{}'
if [ "$4-$6" = '{}' ]; then sleep 0.9; else sleep 0.3; fi
echo '@@korvel-result {{"ok":true,"cues":[]}}')",
                                                              log.string(), slow)));
  setup.times_file = s.path() / "state" / "scenario-times.json";

  auto run = [&](std::string& console) {
    Opts o = opts_for(bundle);
    o.only = only;
    o.jobs = 2;
    fs::remove(log);
    ::testing::internal::CaptureStdout();
    CheckOutcome out = check(o, setup);
    console = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> starts;
    std::istringstream in(read_file(log).value());
    for (std::string event, who; in >> event >> who;) starts.push_back(who);
    return std::make_pair(std::move(out), starts);
  };
  std::string first_console, second_console;
  const auto [first, first_starts] = run(first_console);
  ASSERT_TRUE(fs::exists(*setup.times_file));
  const auto [second, second_starts] = run(second_console);

  // Two start together and log their start in either order; the next start 0.3 s after them.
  ASSERT_GE(first_starts.size(), 4u);
  const std::vector<std::string> first_two(first_starts.begin(), first_starts.begin() + 2),
      second_two(second_starts.begin(), second_starts.begin() + 2);
  EXPECT_THAT(first_two, ::testing::Not(::testing::Contains(slow)));  // without earlier times, the steps' guess
  EXPECT_THAT(second_two, ::testing::Contains(slow));
  EXPECT_EQ(second_starts.size(), first_starts.size());
  EXPECT_EQ(console_without_times(second_console), console_without_times(first_console));
  EXPECT_EQ(journal_without_times(second.journal), journal_without_times(first.journal));
}

TEST(Check, ChecksThatShareTheCoresStateTheirOwnTimeAndASingleCheckItsSpan) {
  Scratch s;
  const ChildSetup setup = stand_in(s.script("child", "sleep 0.2\necho '@@korvel-result {\"ok\":true,\"cues\":[]}'"));
  auto opts = [&](const std::string& name) {
    const fs::path bundle = s.path() / name;
    fs::create_directories(bundle);
    Opts o = opts_for(bundle);
    o.only = {"parameter-fuzz", "state-round-trip"};
    o.jobs = 4;
    return o;
  };
  auto scenario_sum = [](const Json& journal) {
    double sum = 0;
    for (const Json& f : journal["features"])
      for (const Json& sc : f["scenarios"]) sum += sc["seconds"].get<double>();
    return sum;
  };

  ::testing::internal::CaptureStdout();
  Scheduler shared(4);
  std::vector<Planned> planned;
  planned.emplace_back(opts("A.vst3"), shared, setup, 0);
  planned.emplace_back(opts("B.vst3"), shared, setup, 1);
  shared.start();
  const CheckOutcome a = planned[0].finish();
  const CheckOutcome b = planned[1].finish();
  (void)::testing::internal::GetCapturedStdout();
  for (const CheckOutcome* out : {&a, &b}) {
    const double sum = scenario_sum(out->journal);
    EXPECT_GE(sum, 0.2 * 2);
    EXPECT_NEAR(out->journal["seconds"].get<double>(), sum, 0.06);  // each scenario's time is rounded to 0.01 s
  }

  // Alone on its scheduler, a check states the span from its first child's start to its last one's
  // end: less than the sum of its scenarios when they ran side by side, never less than the longest.
  ::testing::internal::CaptureStdout();
  const CheckOutcome single = check(opts("C.vst3"), setup);
  (void)::testing::internal::GetCapturedStdout();
  double longest = 0;
  for (const Json& f : single.journal["features"])
    for (const Json& sc : f["scenarios"]) longest = std::max(longest, sc["seconds"].get<double>());
  EXPECT_GE(single.journal["seconds"].get<double>() + 0.05, longest);
  EXPECT_LT(single.journal["seconds"].get<double>(), scenario_sum(single.journal));
}

TEST(Check, AnEmptyCustomFolderRunsNothingAndPasses) {
  Scratch s;
  fs::create_directories(s.path() / "features");
  Opts o = opts_for(s.path());
  o.features = (s.path() / "features").string();
  ::testing::internal::CaptureStdout();
  const CheckOutcome out = check(o, stand_in(s.script("never", "exit 9")));
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.failed, 0u);
  EXPECT_THAT(console, HasSubstr("tier 1 \u00b7 0 tests \u00b7 "));
  EXPECT_THAT(console, HasSubstr("\n\nlocal pass. 0 scenarios in 0 s.\nsignature: unsigned\n"));
  EXPECT_EQ(out.journal["suite"]["custom_features"], true);
  EXPECT_EQ(out.journal["features"], Json::array());
}

TEST(Check, TheFilmingPassPrintsNothing) {
  Scratch s;
  Opts o = opts_for(s.path());
  o.only = {"format-validator"};
  o.film = true;
  ::testing::internal::CaptureStdout();
  const CheckOutcome out = check(o, stand_in(s.script("dies", "kill -KILL $$")));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(out.failed, 1u);
  EXPECT_EQ(out.journal["features"][0]["scenarios"][0]["died"], "the plug-in brought the test process down (signal 9)");
}

TEST(CheckDeathTest, BadInputEndsTheRunBeforeAnyChild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs in a fresh copy of this program, so the names must not depend on its pid.
  Scratch s;
  const fs::path marker = fs::temp_directory_path() / "korvel-check-death-test-started";
  fs::remove(marker);
  const ChildSetup setup = stand_in(s.script("child", "touch '" + marker.string() + "'"));
  Opts missing = opts_for("/nonexistent/korvel/Nope.vst3");
  EXPECT_EXIT(check(missing, setup), ::testing::ExitedWithCode(2),
              "^korvel: /nonexistent/korvel/Nope.vst3 does not exist\n$");
  Opts unknown = opts_for(s.path());
  unknown.only = {"scan-and-load", "nope"};
  EXPECT_EXIT(check(unknown, setup), ::testing::ExitedWithCode(2),
              "korvel: no feature called \"nope\"; there are: scan-and-load, parameter-fuzz, state-round-trip, "
              "rate-and-buffer-sweep, nan-and-denormal, silence-in-silence-out, cpu-budget, editor-open-and-close, "
              "offline-determinism, format-validator, state-streams, block-sizes, re-activation, automation, buses, threads, host-callback-threads, output-buffers, presets, latency, tail, bypass, silence-flags, sample-accurate-changes, sample-rates, real-time-claim\n");
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace korvel::check_detail
