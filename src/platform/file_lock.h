// A lock that processes take on a file, so that one of them does a piece of work while the others
// wait for what it leaves behind. The system lets go of it when its holder ends, however it ends.
#pragma once

#include <chrono>
#include <filesystem>

#include "common/result.h"

namespace korvel::platform {

class FileLock {
 public:
  // Takes the lock on `path` (created when missing), waiting up to `limit` for another holder to let
  // go. Fails with the system's error, or "still held after {} s" when the wait runs out.
  static Result<FileLock> take(const std::filesystem::path& path, std::chrono::milliseconds limit);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace korvel::platform
