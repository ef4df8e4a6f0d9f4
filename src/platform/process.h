// Starting other programs: external tools whose output is captured, and
// children that run on their own.
#pragma once

#include <filesystem>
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

// The path of the running executable.
std::filesystem::path self_executable();
// The same, with the system's reason in `ec` when it cannot be found.
std::filesystem::path self_executable(std::error_code& ec);

}  // namespace korvel::platform
