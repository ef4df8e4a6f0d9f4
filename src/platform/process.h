// Starting other programs: external tools whose output is captured, and
// children that run on their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace korvel::platform {

struct ToolRun {
  bool started = false;     // false: the program could not be started (see start_error)
  std::string start_error;  // the system's reason when it could not start
  int status = -1;          // exit status when it exited
  int signal = 0;           // the signal that ended it, 0 when it exited
  bool timed_out = false;   // killed after the time limit
  std::string out;          // standard output
  std::string err;          // standard error
  bool succeeded() const { return started && signal == 0 && status == 0 && !timed_out; }
};

struct ToolOptions {
  std::string input;                                      // written to standard input, then closed
  std::optional<std::filesystem::path> cwd;               // working folder
  std::vector<std::pair<std::string, std::string>> env;   // added to (or replacing in) the environment
  std::vector<std::string> unset_env;                     // removed from the environment
  double timeout_seconds = 0;                             // 0: no limit
};

// Runs argv[0] (looked up on PATH) with the arguments, waits for it and
// captures both outputs. Never throws; a start failure is reported in the result.
ToolRun run_tool(const std::vector<std::string>& argv, const ToolOptions& options = {});

// The full path of a program found on PATH (or the argument itself when it
// holds a slash and is executable).
std::optional<std::filesystem::path> find_program(const std::string& name);

// How many processors this process may run on (at least 1).
unsigned usable_cores();

// Keeps a thread off one of the cores this process may use (the last; the cores are read at the first
// call, which must not come from a thread already kept off one), so that another process can
// have that core to itself; with `spare` unset, gives it every core back. `id` is a thread's id, or
// with `every_thread` a process's, whose threads are all moved (a thread made later takes its
// maker's cores). False when there is no core to spare (a single one) or a thread could not be moved.
bool spare_a_core(int id, bool every_thread, bool spare);
// The calling thread's id, as `spare_a_core` takes it.
int thread_id();

// Every program started through this layer (tools, children, feeds) runs in a process group of its
// own and dies with the thread that started it, even when this process is killed outright.
// Kills the group of every child not yet reaped, with whatever it started, and refuses to start
// anything more: for a run that is being stopped.
void end_children();

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread it starts later
// (call it before any other thread starts), and waits for them on a thread of its own. The first
// calls `on_first` on a thread of its own with the exit status the signal asks for (128 + its
// number). A second (a person pressing Ctrl-C again, or timeout(1), which signals its whole group
// too) calls `on_again` on the waiting thread, which must be quick, then kills the children's
// groups and ends the process at once with the first signal's status.
void watch_interrupts(std::function<void(int status)> on_first, std::function<void()> on_again);

// Flushes standard output and standard error and ends the process at once, without running
// destructors or waiting for other threads.
[[noreturn]] void exit_now(int status);

// Whether a process with this id exists (a zombie included).
bool process_alive(int pid);
// Its command line, the arguments joined by spaces; empty when it cannot be read.
std::string process_args(int pid);
// Asks the process to quit (SIGTERM), or kills it (SIGKILL); a process that leads a group of its own
// (a test copy, with what it started) gets the signal with its whole group. Ids of 0 or below are
// left alone.
void terminate_process(int pid);
void kill_process(int pid);

// The path of the running executable.
std::filesystem::path self_executable();
// The same, with the system's reason in `ec` when it cannot be found.
std::filesystem::path self_executable(std::error_code& ec);

}  // namespace korvel::platform
