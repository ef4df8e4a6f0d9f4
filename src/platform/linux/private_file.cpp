#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process_id.h"

namespace korvel::platform {

std::optional<std::string> create_private_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  // The umask may only take bits away; make sure nothing else was granted.
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const std::string err = std::strerror(errno);
    ::unlink(path.c_str());
    return err;
  }
  return std::nullopt;
}

std::optional<std::string> make_folder_private(const std::filesystem::path& path) {
  if (::chmod(path.c_str(), 0700) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

int process_id() { return static_cast<int>(::getpid()); }

}  // namespace korvel::platform
