// Whole-file reading and writing that never leaves a half-written file behind.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace korvel {

// The file's bytes; failure is "{path}: {system error}".
Result<std::string> read_file(const std::filesystem::path& path);

// Writes to a temporary file beside the target and renames it into place, so a
// reader sees the old file or the new one, never a part. `mode` is applied to
// the new file before it is renamed. Failure is "{path}: {system error}".
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// The same, with the bytes that `write` hands the sink it is given, piece after piece: a file too
// large to hold whole in memory (a journal of hundreds of plug-ins) is never held whole.
using ByteSink = std::function<void(std::string_view)>;
Status write_file_atomic(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& write,
                         unsigned mode = 0644);

// Removes the temporary files of the atomic writes under way, for a run that is being stopped: the
// targets keep their old contents, or stay absent.
void remove_pending_temporaries();

// A file (or working folder) being written that is not wanted when the run is stopped (an encoder's
// intermediate output): `remove_pending_temporaries` removes it until it is settled.
void note_pending(const std::filesystem::path& path);
void settle_pending(const std::filesystem::path& path);

// Notes the path while it lives.
class NotedPending {
 public:
  explicit NotedPending(std::filesystem::path path) : path_(std::move(path)) { note_pending(path_); }
  ~NotedPending() { settle_pending(path_); }
  NotedPending(const NotedPending&) = delete;
  NotedPending& operator=(const NotedPending&) = delete;

 private:
  std::filesystem::path path_;
};

// A temporary name beside `path` for a file that is renamed into place once whole (an encoder's
// output, an archive): "{path}.tmp-{pid}-{random}", with `suffix` appended when the writer goes by
// the name's ending. It is removed by `remove_pending_temporaries` until `done` is called.
class PendingFile {
 public:
  explicit PendingFile(const std::filesystem::path& path, std::string_view suffix = "");
  ~PendingFile();  // removes the temporary file unless it was renamed into place
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::filesystem::path& temporary() const { return tmp_; }
  // Renames the temporary file onto the target. Failure is "{path}: {system error}".
  Status commit();

 private:
  std::filesystem::path path_, tmp_;
  bool committed_ = false;
};

// Whether a file can be written at `path`, found by creating and removing a probe file beside it
// (so the answer is the file system's, whoever runs). Failure is "{path}: {system error}".
Status can_write(const std::filesystem::path& path);

// Appends the bytes to the file, creating it when it is not there. Failure is "{path}: {system error}".
Status append_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace korvel
