#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

namespace korvel {

namespace {
Error sys_error(const std::filesystem::path& path, int err) { return error(path.string() + ": " + std::strerror(err)); }

// Writes every byte to the descriptor; 0, or the system error.
int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}
struct Pending {
  std::mutex mutex;
  std::set<std::string> paths;
};

Pending& pending() {
  static Pending* p = new Pending;  // never destroyed: a stop may come while the program exits
  return *p;
}

std::filesystem::path temporary_beside(const std::filesystem::path& path, std::string_view suffix) {
  std::random_device rd;
  std::filesystem::path tmp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  tmp += std::string(suffix);
  note_pending(tmp);
  return tmp;
}

}  // namespace

void note_pending(const std::filesystem::path& path) {
  Pending& p = pending();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.paths.insert(path.string());
}

void settle_pending(const std::filesystem::path& path) {
  Pending& p = pending();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.paths.erase(path.string());
}

void remove_pending_temporaries() {
  Pending& p = pending();
  std::lock_guard<std::mutex> lock(p.mutex);
  std::error_code ignored;
  for (const std::string& tmp : p.paths) std::filesystem::remove_all(tmp, ignored);
  p.paths.clear();
}

PendingFile::PendingFile(const std::filesystem::path& path, std::string_view suffix)
    : path_(path), tmp_(temporary_beside(path, suffix)) {}

PendingFile::~PendingFile() {
  if (!committed_) ::unlink(tmp_.c_str());
  settle_pending(tmp_);
}

Status PendingFile::commit() {
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return sys_error(path_, errno);
  committed_ = true;
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return sys_error(path, EISDIR);
  std::ifstream in(path, std::ios::binary);
  if (!in) return sys_error(path, errno ? errno : ENOENT);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return sys_error(path, EIO);
  return data;
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  return write_file_atomic(path, [bytes](const ByteSink& sink) { sink(bytes); }, mode);
}

Status write_file_atomic(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& write,
                         unsigned mode) {
  PendingFile file(path);
  const std::filesystem::path& tmp = file.temporary();
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return sys_error(path, errno);
  int err = 0;  // the first write's error; the pieces after it are dropped
  write([&](std::string_view piece) {
    if (err == 0) err = write_all(fd, piece);
  });
  if (err != 0) {
    ::close(fd);
    return sys_error(path, err);
  }
  ::fchmod(fd, mode);
  if (::fsync(fd) != 0 || ::close(fd) != 0) return sys_error(path, errno);
  return file.commit();
}

Status can_write(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return sys_error(path, EISDIR);
  std::random_device rd;
  const std::filesystem::path probe =
      path.string() + ".probe-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return sys_error(path, errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

Status append_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return sys_error(path, errno);
  if (const int err = write_all(fd, bytes); err != 0) {
    ::close(fd);
    return sys_error(path, err);
  }
  if (::close(fd) != 0) return sys_error(path, errno);
  return {};
}

}  // namespace korvel
