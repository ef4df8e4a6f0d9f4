#include "platform/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/spawn.h"

namespace korvel::platform {

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  // Everything the processes need is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> env_text = spawning::environment({}, env);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  std::vector<std::string> argv_text = {path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The program reports a failed exec through a pipe that closes on a successful one.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return error(std::strerror(errno));
  const pid_t parent = ::getpid();
  const pid_t reaper = ::fork();
  if (reaper < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error(std::strerror(e));
  }
  if (reaper == 0) {
    // The reaper: it dies with this process, and its death asks the program to quit.
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      if (null_fd > 2) ::close(null_fd);
    }
    const pid_t self = ::getpid();
    const pid_t program_pid = ::fork();
    if (program_pid == 0) {
      ::setsid();
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != self) ::_exit(127);
      spawning::reset_signals();
      ::execve(argv[0], argv.data(), envp.data());
      const int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    }
    if (program_pid < 0) {
      const int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      ::_exit(1);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(program_pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  if (const int failed = spawning::exec_error(report, reaper); failed != 0) return error(std::strerror(failed));
  return {};
}

}  // namespace korvel::platform
