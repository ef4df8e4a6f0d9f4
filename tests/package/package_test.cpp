// The Debian package as a user meets it: scripts/package makes it from this build, dpkg installs it
// (apt brings what it depends on), /usr/bin/korvel checks the Gain test plug-in from a folder outside
// the source tree, and dpkg removes it again without a trace in /usr. It installs into the machine's
// /usr, so it runs as root (as CI does) and never over a korvel package that is already installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/scoped.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempFolder;

platform::ToolRun run(const std::vector<std::string>& args, double timeout = 600,
                      std::optional<fs::path> cwd = std::nullopt,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::ToolOptions o;
  o.timeout_seconds = timeout;
  o.cwd = std::move(cwd);
  o.env = std::move(env);
  o.env.emplace_back("DEBIAN_FRONTEND", "noninteractive");
  return platform::run_tool(args, o);
}

bool korvel_installed() { return run({"dpkg-query", "-W", "-f=${Status}", "korvel"}).out == "install ok installed"; }

// Removes the package when the test ends, however it ends.
struct Removal {
  bool armed = false;
  ~Removal() {
    if (armed) (void)run({"dpkg", "-r", "korvel"});
  }
};

TEST(Package, InstallsChecksFromAnywhereAndRemovesWithoutATrace) {
  if (::geteuid() != 0) GTEST_SKIP() << "the package test installs into /usr and runs as root only (as in CI)";
  ASSERT_FALSE(korvel_installed()) << "a korvel package is installed on this machine; the test leaves it alone";
  TempFolder t;
  const fs::path build = fs::path(KORVEL_BINARY).parent_path();
  const auto made = run({std::string(KORVEL_SOURCE_DIR) + "/scripts/package", "--build", build.string(), "--out",
                         (t / "out").string()});
  ASSERT_TRUE(made.succeeded()) << made.out << made.err;
  std::vector<fs::path> debs;
  for (const auto& e : fs::directory_iterator(t / "out")) debs.push_back(e.path());
  ASSERT_EQ(debs.size(), 1u);
  const fs::path deb = debs.front();
  EXPECT_EQ(deb.filename().string().rfind("korvel_", 0), 0u);
  EXPECT_THAT(deb.filename().string(), ::testing::EndsWith("_amd64.deb"));

  // Its library dependencies were computed, and the programs korvel starts are named.
  const std::string depends = run({"dpkg-deb", "-f", deb.string(), "Depends"}).out;
  for (const char* p : {"libc6", "libx11-6", "libcairo2", "binutils", "unzip", "curl"})
    EXPECT_THAT(depends, HasSubstr(p)) << depends;
  EXPECT_THAT(run({"dpkg-deb", "-f", deb.string(), "Recommends"}).out, HasSubstr("ffmpeg"));

  // What the package holds: korvel and its documents, nothing of the tests.
  std::vector<fs::path> files;
  std::istringstream contents(run({"dpkg-deb", "-c", deb.string()}).out);
  for (std::string line; std::getline(contents, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, name;
    fields >> mode >> owner >> size >> date >> time >> name;
    if (name.empty() || mode.front() == 'd') continue;
    files.push_back(fs::path("/") / fs::path(name).lexically_normal());
  }
  for (const char* f : {"/usr/bin/korvel", "/usr/share/man/man1/korvel.1.gz", "/usr/share/bash-completion/completions/korvel",
                        "/usr/share/doc/korvel/copyright", "/usr/share/doc/korvel/changelog.Debian.gz",
                        "/usr/share/doc/korvel/changelog.gz", "/usr/share/doc/korvel/manual/README.md",
                        "/usr/share/doc/korvel/tests/cpu-budget.md", "/usr/share/doc/korvel/tests/state-streams.md"})
    EXPECT_THAT(files, ::testing::Contains(fs::path(f)));
  for (const fs::path& f : files) EXPECT_EQ(f.string().rfind("/usr/", 0), 0u) << f;

  // Debian's own check of the package finds no error (its warnings are printed for the record).
  const auto linted = run({"lintian", "--allow-root", deb.string()});
  ASSERT_TRUE(linted.started) << linted.start_error;
  std::istringstream lint(linted.out);
  for (std::string line; std::getline(lint, line);) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    if (line.rfind("W: ", 0) == 0) std::cout << "lintian: " << line << "\n";
  }

  Removal removal;
  removal.armed = true;
  auto installed = run({"dpkg", "-i", deb.string()});
  if (!installed.succeeded()) installed = run({"apt-get", "install", "-f", "-y", "-qq", "--no-install-recommends"});
  ASSERT_TRUE(installed.succeeded()) << installed.out << installed.err;
  ASSERT_TRUE(korvel_installed());

  // From a folder of its own, with a home of its own: a copy of Gain, and nothing of the build.
  fs::create_directories(t / "work");
  fs::create_directories(t / "home");
  fs::copy(fs::path(KORVEL_FIXTURES) / "Gain.vst3", t / "work" / "Gain.vst3", fs::copy_options::recursive);
  const bool had_out = fs::exists(fs::path(KORVEL_SOURCE_DIR) / "out");
  const auto checked = run({"/usr/bin/korvel", "check", "Gain.vst3", "--json", "journal.json"}, 900, t / "work",
                           {{"HOME", (t / "home").string()}, {"XDG_STATE_HOME", ""}});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("journal: journal.json"));
  EXPECT_TRUE(fs::exists(t / "work" / "journal.json"));
  EXPECT_EQ(fs::exists(fs::path(KORVEL_SOURCE_DIR) / "out"), had_out);

  // What a new user finds: the manual page and the help of each command, and the shell's completion
  // of commands, options, features, classes and targets.
  const auto manual = run({"man", "-P", "cat", "korvel"}, 60, std::nullopt, {{"MANWIDTH", "100"}});
  EXPECT_EQ(manual.status, 0) << manual.err;
  for (const char* part : {"SYNOPSIS", "EXIT STATUS", "ENVIRONMENT", "XDG_STATE_HOME", "DISPLAY", "FILES", "EXAMPLES",
                           "korvel check <bundle.vst3", "--only <feature>", "SEE ALSO", "/usr/share/doc/korvel/"})
    EXPECT_THAT(manual.out, HasSubstr(part));
  // The page a failed feature's "See docs: tests/<slug>" names, from the program and from the package.
  EXPECT_EQ(run({"/usr/bin/korvel", "help", "cpu-budget"}).out.rfind("# CPU budget\n", 0), 0u);
  EXPECT_TRUE(fs::exists("/usr/share/doc/korvel/tests/cpu-budget.md"));
  EXPECT_THAT(run({"/usr/bin/korvel", "check", "--help"}).out, HasSubstr("example:\n  korvel check "));
  const std::string complete =
      "source /usr/share/bash-completion/completions/korvel\n"
      // bash-completion's helpers, as far as korvel's completion uses them.
      "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; cur=${words[cword]}; prev=${words[cword-1]}; }\n"
      "_filedir() { COMPREPLY=(FILES); }\n"
      "for line in 'korvel ch' 'korvel check x --on' 'korvel check x --only scan' 'korvel check x --class a' "
      "'korvel check x --target v' 'korvel help mer' 'korvel check Ga'; do\n"
      "  read -ra COMP_WORDS <<<\"$line\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _korvel; "
      "echo \"${COMPREPLY[*]}\"\n"
      "done\n";
  const auto completed = run({"bash", "-c", complete});
  EXPECT_EQ(completed.out, "check\n--only\nscan-and-load\nall\nvst3-linux\nmerge\nFILES\n") << completed.err;

  const auto removed = run({"dpkg", "-r", "korvel"});
  removal.armed = false;
  ASSERT_TRUE(removed.succeeded()) << removed.out << removed.err;
  for (const fs::path& f : files) EXPECT_FALSE(fs::exists(fs::symlink_status(f))) << f << " is left";
  EXPECT_FALSE(fs::exists("/usr/share/doc/korvel"));
  EXPECT_FALSE(korvel_installed());
}

}  // namespace
}  // namespace korvel
