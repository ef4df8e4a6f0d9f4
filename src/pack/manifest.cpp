#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/identity.h"
#include "inspect/discovery.h"
#include "inspect/signature.h"
#include "pack/pack.h"

namespace korvel::pack {

namespace fs = std::filesystem;

namespace {

// Counts the files under a folder; a link to a folder is followed, except into
// a folder that is already being counted further up (a loop counts one).
uint64_t count_in(const fs::path& folder, std::set<fs::path>& open_folders) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec || open_folders.count(real)) return 1;
  fs::directory_iterator it(folder, ec);
  if (ec) return 1;
  open_folders.insert(real);
  uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    if (it->is_directory(kind)) count += count_in(it->path(), open_folders);
    else ++count;
  }
  open_folders.erase(real);
  return count;
}

}  // namespace

std::string folder_name(const fs::path& bundle) {
  std::string text = bundle.string();
  // A trailing slash (or "/.") does not hide the name.
  for (;;) {
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    else if (text.size() > 2 && text.compare(text.size() - 2, 2, "/.") == 0) text.resize(text.size() - 2);
    else break;
  }
  const std::string name = fs::path(text).filename().string();
  if (name == "." || name == ".." || name == "/") return {};
  return name;
}

uint64_t file_count(const fs::path& bundle) {
  std::set<fs::path> open_folders;
  std::error_code ec;
  if (!fs::is_directory(bundle, ec)) return 1;
  return count_in(bundle, open_folders);
}

Result<Json> manifest_for(const std::vector<fs::path>& bundles, const std::string& name,
                          const std::optional<std::string>& version) {
  Json targets = Json::array();
  for (const auto& bundle : bundles) {
    const std::string folder = folder_name(bundle);
    if (folder.empty()) return error("a bundle with no name");
    auto hash = identity::bundle_hash(bundle);
    if (!hash) return error(hash.message());
    const std::string_view target = inspect::target_of(bundle);
    targets.push_back(Json{{"target", target},
                           {"path", fmt::format("targets/{}/{}", target, folder)},
                           {"sha256", *hash},
                           {"files", file_count(bundle)},
                           {"signature", signature::json(signature::read(bundle))}});
  }
  return Json{{"schema_version", 1},
              {"format", "korvel-pack"},
              {"name", name},
              {"version", version ? Json(*version) : Json(nullptr)},
              {"tool", Json{{"name", "korvel-verify"}, {"version", kVersion}}},
              {"sdk_version", nullptr},
              {"targets", targets}};
}

}  // namespace korvel::pack
