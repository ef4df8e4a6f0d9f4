#include "pack/staging.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/process_id.h"

namespace korvel::pack {

Staging& Staging::operator=(Staging&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void Staging::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

Result<Staging> fresh_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return error(ec.message());
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return error(ec.message());
  // The name is predictable: only a folder this call made itself is used, never
  // one (or a link) that appeared there in between.
  if (!std::filesystem::create_directory(path, ec)) return error(ec ? ec.message() : std::string("File exists"));
  return Staging(path);
}

Result<Staging> tmp(const std::string& label) {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) return error(ec.message());
  return fresh_folder(dir / fmt::format("korvel-pack-{}-{}", label, platform::process_id()));
}

}  // namespace korvel::pack
