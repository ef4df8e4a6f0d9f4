#include "run/scratch.h"

#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "common/files.h"
#include "common/sha256.h"
#include "platform/private_file.h"
#include "platform/process_id.h"

namespace korvel {

namespace {
std::atomic<unsigned> made{0};
}  // namespace

RunScratch::RunScratch() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::filesystem::path folder = tmp / fmt::format("korvel-verify-run-{}-{}", platform::process_id(), made++);
  std::filesystem::remove_all(folder, ec);
  if (!std::filesystem::create_directory(folder, ec) || platform::make_folder_private(folder)) return;
  path_ = std::move(folder);
  note_pending(path_);
}

RunScratch::~RunScratch() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  settle_pending(path_);
}

std::filesystem::path validator_file(const std::filesystem::path& scratch, std::string_view bundle) {
  if (scratch.empty()) return {};
  // The bundle's path as given names its file: every class of the bundle is checked by that path.
  return scratch / fmt::format("validator-{}.json", sha256_hex(bundle).substr(0, 16));
}

std::filesystem::path shared_ids_file(const std::filesystem::path& scratch, std::string_view bundle) {
  if (scratch.empty()) return {};
  return scratch / fmt::format("shared-ids-{}.txt", sha256_hex(bundle).substr(0, 16));
}

}  // namespace korvel
