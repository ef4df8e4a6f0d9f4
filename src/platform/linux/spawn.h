// How every program that korvel runs is started: in a process group of its own, so that it can be
// ended with whatever it started in turn, and with the parent-death signal set, so that it dies
// with the thread that started it even when this process is killed outright. The groups of the
// children still alive are kept in one list, which `end_children` empties.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvel::platform::spawning {

struct Spawn {
  // The paths tried in turn (a name looked up on PATH becomes one path per folder of PATH).
  std::vector<std::string> paths;
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // NAME=value
  int in = -1, out = -1, err = -1;  // the descriptors given as 0, 1 and 2; -1: /dev/null
  std::string cwd;                  // empty: this process's
};

// Starts the program and returns its process id, which is also its group's id. The message is the
// system's reason when it cannot start, or "stopping" once `end_children` has been called.
Result<int> spawn(const Spawn& request);

// The child has been reaped: its group is no longer ended by `end_children`.
void forget(int pid);

// Takes a child started elsewhere (by the fork server) into the list of live groups. False, with
// its group killed, once `end_children` has been called.
bool adopt(int pid);

// Forks the child from the fork server when it runs this program's own executable and a server is
// there, and answers its process id (also its group's id); nothing when it must be spawned instead.
std::optional<int> fork_from_server(const Spawn& request);

// Makes `fd` the descriptor `target` in a new process; -1 gives /dev/null (async-signal-safe).
bool place(int fd, int target);

// The paths to try for `name`: itself when it holds a slash, else the name in each folder of PATH.
std::vector<std::string> search_paths(const std::string& name);

// This process's environment with the names removed, then the pairs added (or replacing).
std::vector<std::string> environment(const std::vector<std::string>& unset,
                                     const std::vector<std::pair<std::string, std::string>>& set);

// In a new process between fork and exec (async-signal-safe): no signal blocked, and the signals
// this program handles or waits for back at their defaults.
void reset_signals();

// Closes the write end of an exec report pipe, reads the error a failed exec wrote to it (0 when it
// closed with nothing: the exec succeeded) and closes the read end. When there was an error, the
// process `pid` is reaped.
int exec_error(int report[2], int pid);

}  // namespace korvel::platform::spawning
