#include "platform/feed.h"

#include "platform/linux/sigpipe.h"
#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel::platform {

Result<Feed> Feed::start(const std::string& program, const std::vector<std::string>& args, bool& no_pipe) {
  no_pipe = false;
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    no_pipe = true;
    return error(std::strerror(errno));
  }
  spawning::Spawn request;
  request.paths = spawning::search_paths(program);
  request.argv.push_back(program);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.env = spawning::environment({}, {});
  request.in = in[0];
  const Result<int> spawned = spawning::spawn(request);
  ::close(in[0]);
  if (!spawned) {
    ::close(in[1]);
    return error(spawned.message());
  }
  const int pid = *spawned;
  return Feed(pid, in[1]);
}

Feed::Feed(Feed&& other) noexcept : pid_(other.pid_), in_fd_(other.in_fd_) {
  other.pid_ = -1;
  other.in_fd_ = -1;
}

Feed::~Feed() {
  if (in_fd_ >= 0) ::close(in_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    spawning::forget(pid_);
  }
}

Status Feed::write(std::span<const std::uint8_t> bytes) {
  if (in_fd_ < 0) return error(std::strerror(EBADF));
  PipeWriteGuard guard;
  int failure = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failure = errno;
      break;
    }
  }
  if (failure == EPIPE) guard.broke();
  if (failure) return error(std::strerror(failure));
  return {};
}

Result<ChildExit> Feed::finish() {
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
  if (pid_ <= 0) return error(std::strerror(ECHILD));
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  const int wait_error = errno;
  spawning::forget(pid_);
  pid_ = -1;
  if (r < 0) return error(std::strerror(wait_error));
  ChildExit e;
  if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace korvel::platform
