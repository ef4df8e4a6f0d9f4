// Runs that are stopped from outside: korvel killed outright leaves no process of its check alive,
// and one interrupted ends its children, says how far it came, exits 128 + the signal and leaves
// its output files as they were. And the status line a person sees on a terminal.
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "integration/korvel_run.h"
#include "run/interrupt.h"
#include "support/fixtures.h"
#include "support/processes.h"
#include "support/scoped.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::child_groups;
using testing::expect_all_gone;
using testing::fixture;
using testing::Korvel;
using testing::text_of;
using testing::TempFolder;

TEST(KilledOutright, NoProcessOfTheCheckOutlivesIt) {
  const char* display_name = std::getenv("DISPLAY");
  const bool display = display_name != nullptr && *display_name != '\0';
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string child;  // korvel is killed once a child's command line holds this
  };
  TempFolder films;
  std::vector<Case> cases = {
      {"a hung scenario", {"check", fixture("Faulty").string(), "--only", "offline-determinism"}, {{"FAULTY_MODE", "hang"}},
       "run-one"},
  };
  if (display) {
    cases.push_back({"an editor scenario", {"check", fixture("Gain").string(), "--only", "editor-open-and-close"}, {},
                     "editor-open-and-close"});
    cases.push_back({"the filming pass",
                     {"check", fixture("Gain").string(), "--only", "state-round-trip", "--video", (films / "f.mp4").string()},
                     {},
                     "KORVEL_VERIFY_SHOTS"});
  }
  for (const Case& c : cases) {
    Korvel k(c.args, c.env);
    std::set<long> groups;
    if (c.child == "KORVEL_VERIFY_SHOTS") {
      // The filming pass: its children are the ones started after its line is out.
      const auto end = std::chrono::steady_clock::now() + 60s;
      while (groups.empty() && std::chrono::steady_clock::now() < end) {
        if (k.out().find("filming a second pass") != std::string::npos) groups = child_groups(k.pid);
        std::this_thread::sleep_for(50ms);
      }
    } else {
      ASSERT_TRUE(k.wait_for_child(c.child)) << c.what << k.err();
      std::this_thread::sleep_for(500ms);  // the plug-in is loaded, its threads and windows made
      groups = child_groups(k.pid);
    }
    const std::optional<int> server = testing::fork_server_of(k.pid);
    ::kill(k.pid, SIGKILL);
    k.wait();
    expect_all_gone(groups, c.what);
    if (server) expect_all_gone({*server}, c.what + ", the fork server");
  }
}

// A folder of two bundles, as links.
fs::path two_bundles(const TempFolder& t) {
  const fs::path folder = t / "bundles";
  fs::create_directories(folder);
  fs::create_directory_symlink(fixture("Gain"), folder / "Gain.vst3");
  fs::create_directory_symlink(fixture("Faulty"), folder / "Faulty.vst3");
  return folder;
}

TEST(Interrupted, EndsItsChildrenSaysHowFarItCameAndLeavesTheJournalAsItWas) {
  // SIGINT, SIGTERM, and SIGTERM twice at once, as timeout(1) sends it (to korvel and to its group).
  for (const auto& [sig, twice] : {std::pair{SIGINT, false}, std::pair{SIGTERM, false}, std::pair{SIGTERM, true}}) {
    TempFolder t;
    const fs::path folder = two_bundles(t);
    const fs::path journal = t / "journal.json";
    const std::string before = "{\"the journal of an earlier run\": true}\n";
    ASSERT_TRUE(write_file_atomic(journal, before));
    // The Faulty bundle hangs in processing, so the run is still going when it is stopped.
    Korvel k({"check", folder.string(), "--only", "scan-and-load", "--only", "offline-determinism", "--json",
              journal.string(), "--junit", (t / "junit.xml").string()},
             {{"FAULTY_MODE", "hang"}});
    ASSERT_TRUE(k.wait_for_child("Faulty.vst3")) << k.err();
    std::this_thread::sleep_for(1s);
    // A moment between two children has none alive: the stop comes while one runs.
    std::set<long> groups = child_groups(k.pid);
    for (int i = 0; i < 200 && groups.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      groups = child_groups(k.pid);
    }
    ::kill(k.pid, sig);
    if (twice) ::kill(k.pid, sig);
    EXPECT_EQ(k.wait(), 128 + sig) << k.out() << k.err();
    EXPECT_THAT(k.err(), ::testing::MatchesRegex("korvel: interrupted; [0-9]+ of 6 scenarios had finished\n"));
    EXPECT_EQ(text_of(journal), before);
    EXPECT_FALSE(fs::exists(t / "junit.xml"));
    for (const auto& e : fs::directory_iterator(t.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // No scenario that the stop ended is reported as a failure.
    EXPECT_THAT(k.out(), ::testing::Not(HasSubstr("did not finish")));
    EXPECT_THAT(k.out(), ::testing::Not(HasSubstr("signal 9")));
    expect_all_gone(groups, "after the stop");
  }
}

// What a terminal shows once the bytes are played on it: carriage returns, erase-to-end-of-line
// and line feeds, the only controls the status line uses.
std::string screen(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    std::string& line = lines.back();
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (c == '\033' && bytes.compare(i, 3, "\033[K") == 0) {
      line.resize(std::min(line.size(), col));
      i += 2;
    } else {
      if (col < line.size()) line[col] = c;
      else line.push_back(c);
      ++col;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  return out;
}

std::string without_times(std::string text) {
  return std::regex_replace(text, std::regex("[0-9]+(\\.[0-9]+)? (s|ms)\\b"), "T");
}

TEST(StatusLine, DrawnOnATerminalClearedBeforeTheReportAndAbsentWithoutOne) {
  // Long enough for a few redraws: about three seconds one scenario after another, the plug-in
  // spending a tenth of each block's time (children start in a millisecond, and these scenarios
  // would otherwise end in a fraction of a second).
  const std::vector<std::string> args = {"check", fixture("Faulty").string(), "--only", "scan-and-load", "--only",
                                         "parameter-fuzz", "--only", "state-round-trip", "--only", "rate-and-buffer-sweep",
                                         "--only", "offline-determinism", "--jobs", "1"};
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 40;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::string bytes;
  {
    Korvel k(args, {{"TERM", "xterm"}, {"FAULTY_MODE", "burn=10"}}, slave);
    ::close(slave);
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once korvel has closed the terminal
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(k.wait(), 0);
  }
  ::close(master);
  EXPECT_TRUE(std::regex_search(
      bytes, std::regex("\rkorvel: [0-9]+ of [0-9]+ scenarios, 1 running, 0 failed, [0-9]+ s, Faulty\\.vst3\033\\[K")))
      << bytes;
  EXPECT_THAT(bytes, HasSubstr("\r\033[K"));

  Korvel plain(args);
  EXPECT_EQ(plain.wait(), 0);
  EXPECT_EQ(plain.err(), "");  // no terminal and a short run: no progress at all
  std::string shown = screen(bytes);
  // The terminal turns each line feed into a carriage return and a line feed.
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  EXPECT_EQ(without_times(shown), without_times(plain.out()));
}

TEST(StatusLine, TheLinesSay) {
  EXPECT_EQ(interrupt::interrupted_line(3, 19), "korvel: interrupted; 3 of 19 scenarios had finished");
}

TEST(ForkServerKilled, EveryScenarioStillRunsWithTheSameVerdicts) {
  const std::vector<std::string> args = {"check", testing::fixture("Faulty").string(), "--only", "scan-and-load",
                                         "--only", "parameter-fuzz", "--only", "state-round-trip", "--only",
                                         "nan-and-denormal", "--only", "silence-in-silence-out", "--only",
                                         "offline-determinism", "--jobs", "2"};
  testing::Korvel spawned(args, {{"FAULTY_MODE", "nan"}, {"KORVEL_VERIFY_NO_FORK_SERVER", "1"}});
  ASSERT_EQ(spawned.wait(), 1) << spawned.err();
  ASSERT_THAT(spawned.out(), ::testing::HasSubstr("FAIL"));

  // The whole check takes a fraction of a second, too little to catch a scenario child reliably: the
  // server is killed as soon as it is seen, so that the scenarios still to come start without it.
  testing::Korvel k(args, {{"FAULTY_MODE", "nan"}});
  const std::optional<int> server = testing::await_fork_server(k.pid, 10s, 0ms);
  ASSERT_TRUE(server.has_value()) << k.err();
  ::kill(*server, SIGKILL);
  EXPECT_EQ(k.wait(), 1) << k.err();
  EXPECT_EQ(without_times(k.out()), without_times(spawned.out()));
  EXPECT_EQ(k.err(), spawned.err());
}

}  // namespace
}  // namespace korvel
