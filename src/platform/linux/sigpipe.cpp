#include "platform/linux/sigpipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace korvel::platform {

PipeWriteGuard::PipeWriteGuard() {
  sigemptyset(&pipe_only_);
  sigaddset(&pipe_only_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
}

PipeWriteGuard::~PipeWriteGuard() {
  if (broke_ && !was_pending_) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only_, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace korvel::platform
