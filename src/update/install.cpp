#include "update/install.h"

#include <system_error>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/files.h"
#include "common/sha256.h"
#include "common/text.h"
#include "platform/process.h"
#include "platform/process_id.h"
#include "update/fetch.h"

namespace korvel::update {

namespace {

namespace fs = std::filesystem;

// Removes the working folder when the install ends, however it ends.
class WorkingFolder {
 public:
  explicit WorkingFolder(fs::path path) : path_(std::move(path)), pending_(path_) {}
  ~WorkingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  NotedPending pending_;  // a stop in the middle removes it too
};

// write_file_atomic says "{path}: {reason}"; here only the reason is wanted.
std::string reason_of(const Status& status, const fs::path& path) {
  const std::string prefix = path.string() + ": ";
  const std::string& m = status.message();
  return starts_with(m, prefix) ? m.substr(prefix.size()) : m;
}

}  // namespace

Result<fs::path> locate_self() {
  std::error_code ec;
  fs::path self = platform::self_executable(ec);
  if (ec || self.empty())
    return error(fmt::format("cannot find myself: {}",
                             (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message()));
  return self;
}

Status apply_update(std::string_view source, const Manifest& manifest, const Locate& locate) {
  const Target* target = manifest.target(kReleasePlatform);
  if (!target) return error(fmt::format("version {} has no build for {}", manifest.version, kReleasePlatform));

  const std::string address = resolve_url(source, target->url);
  auto zip = fetch(address);
  if (!zip) return error(zip.message());
  if (sha256_hex(*zip) != target->sha256)
    return error("the download does not match its published SHA-256; nothing was changed");

  auto self = locate();
  if (!self) return error(self.message());
  const fs::path executable = *self;
  const fs::path folder = executable.parent_path();
  if (folder.empty()) return error("cannot find my folder");

  // A fresh folder of our own: one left by someone else is never used or removed.
  const fs::path work = folder / fmt::format(".korvel-update-{}", platform::process_id());
  std::error_code ec;
  if (!fs::create_directory(work, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return error(fmt::format("{}: {}", work.string(), ec.message()));
  }
  WorkingFolder cleanup(work);
  fs::permissions(work, fs::perms::owner_all, ec);

  const fs::path zip_path = fs::absolute(work / "new.zip", ec);
  if (ec) return error(ec.message());
  if (auto written = write_file_atomic(zip_path, *zip, 0600); !written) return error(reason_of(written, zip_path));

  // "-p" writes the member to standard output: nothing in the zip is ever
  // unpacked onto the disk, so no entry name can reach outside the folder.
  const platform::ToolRun unzip = platform::run_tool({"unzip", "-p", zip_path.string(), "korvel"});
  if (!unzip.started) return error(fmt::format("unzip would not start: {}", unzip.start_error));
  if (!unzip.succeeded() || unzip.out.empty()) return error("the zip does not hold a file called korvel");

  const fs::path fresh = work / "korvel";
  if (auto written = write_file_atomic(fresh, unzip.out, 0755); !written) return error(written.message());
  fs::rename(fresh, executable, ec);
  if (ec) return error(fmt::format("cannot replace {}: {}", executable.string(), ec.message()));
  return {};
}

}  // namespace korvel::update
