// Processes as a test sees them through /proc, and korvel started by hand so that a test can
// signal it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "support/scoped.h"

namespace korvel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file's text, or "" when it cannot be read.
inline std::string text_of(const fs::path& path) {
  auto text = read_file(path);
  return text ? *text : std::string();
}

// The text of /proc/<pid>/<file>, or "" when it cannot be read. A process may end between the listing
// of /proc and the read, which then fails with ESRCH: a stream's buffer would throw on that.
inline std::string proc_text(int pid, const char* file) {
  const int fd = ::open(fmt::format("/proc/{}/{}", pid, file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// One field of /proc/<pid>/stat after the command's closing parenthesis (3: state, 4: ppid, 5: pgrp).
inline std::optional<long> stat_field(int pid, int field) {
  const std::string text = proc_text(pid, "stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  std::string value;
  for (int i = 3; i <= field && rest >> value; ++i) {
  }
  if (value.empty()) return std::nullopt;
  if (field == 3) return value == "Z" ? 0 : 1;  // a zombie counts as gone
  return std::stol(value);
}

inline std::vector<int> all_pids() {
  std::vector<int> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

inline bool running(int pid) { return stat_field(pid, 3).value_or(0) == 1; }

// The name the system shows for the process ("comm"), or "" when it is gone.
inline std::string process_name(int pid) {
  const std::string name = proc_text(pid, "comm");
  return name.substr(0, name.find('\n'));
}

// The process korvel forks its children from, while it runs.
inline std::optional<int> fork_server_of(int parent) {
  for (int pid : all_pids())
    if (stat_field(pid, 4) == parent && running(pid) && process_name(pid) == "korvel-forks") return pid;
  return std::nullopt;
}

// The same, waited for up to `limit`, looking again after `every`: the server names itself once it
// is forked, which on a busy machine may come after a caller that has just started looks for it.
inline std::optional<int> await_fork_server(int parent,
                                            std::chrono::milliseconds limit = std::chrono::milliseconds(10'000),
                                            std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto pid = fork_server_of(parent)) return pid;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(every);
  }
}

// The process groups of the children of `parent` (each child of korvel leads its own), the fork
// server's aside.
inline std::set<long> child_groups(int parent) {
  std::set<long> groups;
  for (int pid : all_pids())
    if (stat_field(pid, 4) == parent && running(pid) && process_name(pid) != "korvel-forks")
      groups.insert(stat_field(pid, 5).value_or(0));
  return groups;
}

// The live processes in any of the groups.
inline std::vector<int> alive_in(const std::set<long>& groups) {
  std::vector<int> alive;
  for (int pid : all_pids())
    if (running(pid) && groups.count(stat_field(pid, 5).value_or(-1))) alive.push_back(pid);
  return alive;
}

// korvel started by hand, so that a test can signal it: its outputs go to files (or a terminal).
struct Korvel {
  TempFolder scratch;
  pid_t pid = -1;
  int status = -1;

  explicit Korvel(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                  int terminal = -1) {
    args.insert(args.begin(), KORVEL_BINARY);
    const std::string out = (scratch / "out").string(), err = (scratch / "err").string();
    pid = ::fork();
    if (pid == 0) {
      if (terminal >= 0) {
        ::setsid();
        ::ioctl(terminal, TIOCSCTTY, 0);
        ::dup2(terminal, 1);
        ::dup2(terminal, 2);
      } else {
        ::setpgid(0, 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      }
      ::dup2(::open("/dev/null", O_RDONLY), 0);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Korvel() {
    if (status < 0 && pid > 0) {
      ::kill(pid, SIGKILL);
      wait();
    }
  }
  int wait() {
    int s = 0;
    while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return status;
  }
  std::string out() const { return text_of(scratch / "out"); }
  std::string err() const { return text_of(scratch / "err"); }

  // Waits up to `limit` until korvel has a child whose command line holds `marker`.
  bool wait_for_child(const std::string& marker, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (int p : all_pids()) {
        if (stat_field(p, 4) != pid) continue;
        std::string cmd = proc_text(p, "cmdline");
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        if (cmd.find(marker) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

// Nothing of the groups is alive within two seconds.
inline void expect_all_gone(const std::set<long>& groups, const std::string& what) {
  ASSERT_FALSE(groups.empty()) << what << ": no child was seen";
  std::vector<int> left;
  for (int i = 0; i < 40; ++i) {
    left = alive_in(groups);
    if (left.empty()) return;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << what << ": " << left.size() << " processes of the check still alive after 2 s, first " << left[0];
}

}  // namespace korvel::testing
