#include "platform/child.h"

#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvel::platform {

Result<Child> Child::start(const ChildSpec& spec) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return error(std::strerror(errno));

  spawning::Spawn request;
  request.paths = {spec.program.string()};
  request.argv.push_back(spec.program.string());
  request.argv.insert(request.argv.end(), spec.args.begin(), spec.args.end());
  request.env = spawning::environment(spec.unset_env, spec.env);
  request.out = out[1];
  const Result<int> spawned = spawning::spawn(request);
  ::close(out[1]);
  if (!spawned) {
    ::close(out[0]);
    return error(spawned.message());
  }
  const int pid = *spawned;
  // A process descriptor (close-on-exec) wakes wait_for the moment the child ends; an older kernel
  // has none, and wait_for then sleeps in short steps.
  int exit_fd = -1;
#ifdef SYS_pidfd_open
  exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  return Child(pid, out[0], exit_fd < 0 ? -1 : exit_fd);
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), exit_fd_(other.exit_fd_), ended_(other.ended_) {
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.exit_fd_ = -1;
}

Child::~Child() {
  if (pid_ > 0 && !ended_) kill_and_wait();
  if (out_fd_ >= 0) ::close(out_fd_);
  if (exit_fd_ >= 0) ::close(exit_fd_);
}

ReadOutcome Child::read_output(char* buffer, std::size_t size, int timeout_ms) {
  ReadOutcome r;
  if (out_fd_ < 0) {
    r.closed = true;
    return r;
  }
  pollfd p{out_fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) r.closed = true;
    return r;
  }
  if (ready == 0) return r;
  const ssize_t got = ::read(out_fd_, buffer, size);
  if (got > 0)
    r.bytes = static_cast<std::size_t>(got);
  else if (got == 0 || (errno != EINTR && errno != EAGAIN))
    r.closed = true;
  return r;
}

namespace {

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double cpu_of(const rusage& used) { return seconds_of(used.ru_utime) + seconds_of(used.ru_stime); }

}  // namespace

ChildExit Child::reap(int wait_status, double cpu_seconds) {
  spawning::forget(pid_);
  ChildExit e;
  if (WIFEXITED(wait_status)) e.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) e.signal = WTERMSIG(wait_status);
  e.cpu_seconds = cpu_seconds;
  ended_ = e;
  return e;
}

std::optional<ChildExit> Child::poll() {
  if (ended_) return ended_;
  if (pid_ <= 0) return std::nullopt;
  int wait_status = 0;
  rusage used{};
  pid_t r;
  do {
    r = ::wait4(pid_, &wait_status, WNOHANG, &used);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) return reap(wait_status, cpu_of(used));
  if (r < 0) {
    // Someone else reaped it (nothing of ours is left to wait for).
    spawning::forget(pid_);
    ended_ = ChildExit{};
    return ended_;
  }
  return std::nullopt;
}

std::optional<ChildExit> Child::wait_for(int timeout_ms) {
  if (auto ended = poll()) return ended;
  if (exit_fd_ < 0) {
    ::usleep(static_cast<useconds_t>(std::min(timeout_ms, 5) * 1000));
    return poll();
  }
  pollfd p{exit_fd_, POLLIN, 0};
  (void)::poll(&p, 1, timeout_ms);
  return poll();
}

ChildExit Child::kill_and_wait() {
  if (ended_) return *ended_;
  ::kill(-pid_, SIGKILL);  // the child with whatever it started
  ::kill(pid_, SIGKILL);
  int wait_status = 0;
  rusage used{};
  pid_t r;
  do {
    r = ::wait4(pid_, &wait_status, 0, &used);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) return reap(wait_status, cpu_of(used));
  spawning::forget(pid_);
  ended_ = ChildExit{};
  return *ended_;
}

}  // namespace korvel::platform
