#include "platform/reserved_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace korvel::platform {

ReservedStdout::ReservedStdout() {
  std::cout.flush();
  std::fflush(stdout);
  fd_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  // With the copy taken, descriptor 1 becomes standard error; without a copy, the output stays where
  // it is and `write` goes to descriptor 1 itself.
  if (fd_ < 0) return;
  if (::dup2(2, 1) < 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      ::dup2(null_fd, 1);
      ::close(null_fd);
    }
  }
}

ReservedStdout::~ReservedStdout() { close(); }

bool ReservedStdout::write(std::string_view bytes) {
  const int fd = fd_ >= 0 ? fd_ : 1;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ReservedStdout::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace korvel::platform
