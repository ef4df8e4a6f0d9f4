#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/process.h"

extern char** environ;

namespace korvel::platform {

namespace {

struct Children {
  std::mutex mutex;
  std::set<int> groups;  // the process groups of the children not yet reaped
  bool closing = false;  // end_children has run: nothing more is started
};

Children& children() {
  static Children* c = new Children;  // never destroyed: a child may be reaped while the program exits
  return *c;
}

[[noreturn]] void report_and_exit(int pipe_fd, int err) {
  ssize_t ignored = ::write(pipe_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

namespace spawning {

bool place(int fd, int target) {
  if (fd < 0) {
    fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    if (fd < 0) return false;
    if (fd == target) return true;
    const bool ok = ::dup2(fd, target) == target;
    ::close(fd);
    return ok;
  }
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;  // dup2 onto itself would keep close-on-exec
  return ::dup2(fd, target) == target;
}

std::vector<std::string> search_paths(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    out.push_back((dir.empty() ? std::string(".") : dir) + "/" + name);
    start = end + 1;
  }
  return out;
}

std::vector<std::string> environment(const std::vector<std::string>& unset,
                                     const std::vector<std::pair<std::string, std::string>>& set) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    const std::string s(*e);
    const auto eq = s.find('=');
    if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& name : unset) vars.erase(name);
  for (const auto& [k, v] : set) vars[k] = v;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

Result<int> spawn(const Spawn& request) {
  if (request.argv.empty() || request.paths.empty()) return error(std::strerror(EINVAL));
  Children& c = children();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.closing) return error("stopping");
  }
  if (const std::optional<int> forked = fork_from_server(request)) {
    if (!adopt(*forked)) return error("stopping");
    return *forked;
  }
  // Everything the new process needs is made before fork: after it only async-signal-safe calls.
  std::vector<char*> argv;
  for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : request.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* cwd = request.cwd.empty() ? nullptr : request.cwd.c_str();

  // A failed exec is told through a pipe that a successful one closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return error(std::strerror(errno));
  const pid_t parent = ::getpid();

  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.closing) {
      ::close(report[0]);
      ::close(report[1]);
      return error("stopping");
    }
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);  // the parent was gone before the signal was set
      reset_signals();
      if (!place(request.in, 0) || !place(request.out, 1) || !place(request.err, 2)) report_and_exit(report[1], errno);
      if (cwd && ::chdir(cwd) != 0) report_and_exit(report[1], errno);
      int first_error = ENOENT;
      for (const std::string& p : request.paths) {
        ::execve(p.c_str(), argv.data(), envp.data());
        if (errno != ENOENT && errno != ENOTDIR && first_error == ENOENT) first_error = errno;
      }
      report_and_exit(report[1], first_error);
    }
    if (pid < 0) {
      const int e = errno;
      ::close(report[0]);
      ::close(report[1]);
      return error(std::strerror(e));
    }
    ::setpgid(pid, pid);  // also here, so that the group is there before anyone signals it
    c.groups.insert(pid);
  }
  if (const int failed = exec_error(report, pid); failed != 0) {
    forget(pid);
    return error(std::strerror(failed));
  }
  return static_cast<int>(pid);
}

void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(s, &dfl, nullptr);
}

int exec_error(int report[2], int pid) {
  ::close(report[1]);
  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof exec_errno)) return 0;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exec_errno;
}

bool adopt(int pid) {
  Children& c = children();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.closing) {
    ::kill(-pid, SIGKILL);
    return false;
  }
  c.groups.insert(pid);
  return true;
}

void forget(int pid) {
  Children& c = children();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.groups.erase(pid);
}

}  // namespace spawning

void end_children() {
  Children& c = children();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.closing = true;
  for (int group : c.groups) ::kill(-group, SIGKILL);
}

}  // namespace korvel::platform
