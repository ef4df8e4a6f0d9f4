// Whole-file reading and writing that never leaves a half-written file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvel {

// The file's bytes; failure is "{path}: {system error}".
Result<std::string> read_file(const std::filesystem::path& path);

// Writes to a temporary file beside the target and renames it into place, so a
// reader sees the old file or the new one, never a part. `mode` is applied to
// the new file before it is renamed. Failure is "{path}: {system error}".
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Whether a file can be written at `path`, found by creating and removing a probe file beside it
// (so the answer is the file system's, whoever runs). Failure is "{path}: {system error}".
Status can_write(const std::filesystem::path& path);

// Appends the bytes to the file, creating it when it is not there. Failure is "{path}: {system error}".
Status append_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace korvel
