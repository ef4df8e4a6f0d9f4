// SHA-256 digests written as 64 lower-case hexadecimal digits.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvel {

std::string sha256_hex(std::string_view bytes);

// The digest of a file's bytes, read in pieces; a read error is "{path}: {reason}".
Result<std::string> sha256_file(const std::filesystem::path& path);

// Incremental digest for streamed data.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view bytes);
  std::string hex();  // finishes the digest

 private:
  void* ctx_;
};

}  // namespace korvel
