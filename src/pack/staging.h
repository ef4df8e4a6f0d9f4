// Staging folders: "korvel-pack-{label}-{pid}" in the system's temporary
// folder, made afresh, and removed again when their owner goes away.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace korvel::pack {

class Staging {
 public:
  Staging() = default;
  explicit Staging(std::filesystem::path path) : path_(std::move(path)) {}
  Staging(Staging&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  Staging& operator=(Staging&& other) noexcept;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder now (failures ignored); later calls do nothing.
  void remove();

 private:
  std::filesystem::path path_;
};

// Removes whatever is at the folder's name and creates it anew, as a folder of
// this process's own. Failure: the system's error text.
Result<Staging> fresh_folder(const std::filesystem::path& path);

// The staging folder for `label` (stage, bare, open).
Result<Staging> tmp(const std::string& label);

}  // namespace korvel::pack
