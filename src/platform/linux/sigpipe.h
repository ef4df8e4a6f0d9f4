// Writing into a pipe whose reader has gone: the write fails with EPIPE, and the SIGPIPE the kernel
// raises with it must not end korvel. While a `PipeWriteGuard` lives, SIGPIPE is held back on this
// thread; when it goes, a SIGPIPE that a write made meanwhile is taken off again, and one that was
// already pending before stays for its owner.
#pragma once

#include <signal.h>

namespace korvel::platform {

class PipeWriteGuard {
 public:
  PipeWriteGuard();
  ~PipeWriteGuard();
  PipeWriteGuard(const PipeWriteGuard&) = delete;
  PipeWriteGuard& operator=(const PipeWriteGuard&) = delete;

  // Tells the guard that a write failed with EPIPE, so the SIGPIPE it raised is taken off.
  void broke() { broke_ = true; }

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
  bool was_pending_ = false;
  bool broke_ = false;
};

}  // namespace korvel::platform
