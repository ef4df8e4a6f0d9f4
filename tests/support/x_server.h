// A private X server for a test: an Xvfb started on a display number the server picks itself
// (-displayfd, so servers started side by side never race for one), ended with its object and, should
// the test process die first, with the process. The window-opening folders' tests each run on one
// (support/own_display.cpp); a test that needs a server of other options starts its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace korvel::testing {

class XServer {
 public:
  // Starts Xvfb with `options` (as Xvfb takes them, "-screen 0 1280x1024x24" when none) and waits
  // until it accepts connections; `display()` is then ":N", or "" when it did not start.
  explicit XServer(std::vector<std::string> options = {}) {
    if (options.empty()) options = {"-screen", "0", "1280x1024x24"};
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      if (fds[1] == 3)
        ::fcntl(3, F_SETFD, 0);
      else
        ::dup2(fds[1], 3);  // the copy stays open across exec
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2})
        if (null >= 0) ::dup2(null, fd);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return;
    }
    owner_ = parent;
    // The server writes its display number once it accepts connections; nothing, when it failed.
    std::string number;
    char c = 0;
    for (;;) {
      const ssize_t got = ::read(fds[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ <= 0 || ::getpid() != owner_) return;  // a forked copy of the test leaves it alone
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  int pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  pid_t owner_ = -1;
  std::string display_;
};

// The process id of this test process's own server (support/own_display.cpp); -1 when it keeps
// the display it was given (KORVEL_TEST_SHARED_DISPLAY=1).
int own_display_server();

}  // namespace korvel::testing
