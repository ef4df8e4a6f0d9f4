#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "platform/process.h"

namespace korvel::platform {

void watch_interrupts(std::function<void(int status)> on_first, std::function<void()> on_again) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, on_first = std::move(on_first), on_again = std::move(on_again)] {
    int status = 0;
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (status == 0) {
        status = 128 + sig;
        // The handling may take a while (a test copy is given time to quit): it runs beside this
        // thread, which stays ready for a second signal.
        std::thread([&on_first, status] { on_first(status); }).detach();
        continue;
      }
      on_again();
      end_children();
      exit_now(status);
    }
  }).detach();
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace korvel::platform
