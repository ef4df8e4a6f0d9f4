// A program fed through its standard input: the parent writes to a pipe while the program reads
// (an encoder taking raw frames), then closes the pipe and waits for the program to finish. Its
// standard output and standard error are discarded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/child.h"

namespace korvel::platform {

class Feed {
 public:
  // Starts `program` (looked up on PATH unless it holds a slash) with the arguments. The message is
  // the system's reason when it would not start; `no_pipe` tells that the input pipe could not be made.
  static Result<Feed> start(const std::string& program, const std::vector<std::string>& args, bool& no_pipe);

  Feed(Feed&& other) noexcept;
  Feed& operator=(Feed&&) = delete;
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;
  // A program still running is killed and reaped.
  ~Feed();

  // Writes every byte; blocks while the program falls behind. A program that has gone gives the
  // system's error ("Broken pipe"), never a SIGPIPE.
  Status write(std::span<const std::uint8_t> bytes);
  // Closes the input and waits for the program to end.
  Result<ChildExit> finish();
  // The program's process id while it runs (-1 once it has been waited for).
  int pid() const { return pid_; }

 private:
  Feed(int pid, int in_fd) : pid_(pid), in_fd_(in_fd) {}
  int pid_ = -1;
  int in_fd_ = -1;
};

}  // namespace korvel::platform
