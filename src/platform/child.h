// A child process that runs on its own while its parent reads its standard output: standard input
// from nothing, standard error discarded. The parent polls it, may kill it, and always reaps it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace korvel::platform {

// How a child ended: by `exit` with `status`, or by the signal `signal` (then status is -1), and the
// processor time (user and system) it and the descendants it waited for used.
struct ChildExit {
  int status = -1;
  int signal = 0;
  double cpu_seconds = 0;
};

struct ChildSpec {
  std::filesystem::path program;                          // run as it is, not looked up on PATH
  std::vector<std::string> args;                          // after the program's own name
  std::vector<std::pair<std::string, std::string>> env;   // added to (or replacing in) this process's environment
  std::vector<std::string> unset_env;                     // removed from it
};

// What one read of the child's output gave.
struct ReadOutcome {
  std::size_t bytes = 0;  // bytes placed in the buffer
  bool closed = false;    // the pipe is closed: every writer has gone (or it failed)
};

class Child {
 public:
  // Starts the child with posix_spawn. The message is the system's reason when it would not start.
  static Result<Child> start(const ChildSpec& spec);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child still running is killed; a child not yet reaped is reaped. No zombie is left.
  ~Child();

  int pid() const { return pid_; }

  // Waits up to `timeout_ms` for output and reads what is there. Safe to call from one other thread
  // while this one polls, kills and reaps.
  ReadOutcome read_output(char* buffer, std::size_t size, int timeout_ms);

  // Reaps the child if it has ended, without waiting.
  std::optional<ChildExit> poll();
  // Waits up to `timeout_ms` for the child to end, waking as soon as it does, and reaps it.
  std::optional<ChildExit> wait_for(int timeout_ms);
  // Kills the child (SIGKILL) if it has not been reaped yet, and reaps it.
  ChildExit kill_and_wait();

 private:
  Child(int pid, int out_fd, int exit_fd) : pid_(pid), out_fd_(out_fd), exit_fd_(exit_fd) {}
  ChildExit reap(int wait_status, double cpu_seconds);

  int pid_ = -1;
  int out_fd_ = -1;
  int exit_fd_ = -1;  // readable once the child has ended (a process descriptor); -1 where there is none
  std::optional<ChildExit> ended_;
};

}  // namespace korvel::platform
