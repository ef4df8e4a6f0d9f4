#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "common/text.h"

namespace korvel::platform {

Result<FileLock> FileLock::take(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    const int why = errno;
    if (why != EWOULDBLOCK && why != EINTR) {
      ::close(fd);
      return error(fmt::format("{}: {}", path.string(), std::strerror(why)));
    }
    if (std::chrono::steady_clock::now() >= until) {
      ::close(fd);
      return error(fmt::format("still held after {} s", num_text(std::chrono::duration<double>(limit).count())));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// Closing the descriptor lets go of the lock.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace korvel::platform
