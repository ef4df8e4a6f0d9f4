#include <system_error>

#include <fmt/format.h>

#include "common/files.h"
#include "inspect/identity.h"
#include "pack/pack.h"

namespace korvel::pack {

namespace fs = std::filesystem;

Result<Opened> open(const fs::path& pack) {
  std::error_code ec;
  if (!fs::exists(pack, ec)) return error(fmt::format("{} does not exist", pack.string()));
  auto staging = tmp("open");
  if (!staging) return error(staging.message());
  if (auto unzipped = run_tool({"unzip", "-q", pack.string(), "-d", staging->path().string()}, "unzip"); !unzipped)
    return error(unzipped.message());

  auto text = read_file(staging->path() / "manifest.json");
  if (!text) return error("the file has no manifest.json; it is not a .korvel pack");
  Json manifest;
  try {
    manifest = Json::parse(*text);
  } catch (const Json::parse_error& e) {
    return error(fmt::format("manifest.json: {}", e.what()));
  }
  const bool right_format = manifest.is_object() && manifest.value("format", Json()) == Json("korvel-pack") &&
                            manifest.value("schema_version", Json()).is_number() &&
                            manifest["schema_version"] == Json(1);
  if (!right_format) return error("manifest.json is not a korvel-pack schema 1");
  if (!manifest.contains("targets") || !manifest["targets"].is_array()) return error("the manifest has no targets");

  Opened opened{std::move(*staging), manifest, {}};
  for (const auto& target : manifest["targets"]) {
    auto text_of = [&](const char* key) {
      const auto it = target.is_object() ? target.find(key) : target.end();
      return it != target.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string path = text_of("path");
    const std::string sha = text_of("sha256");
    if (path.find("..") != std::string::npos || (!path.empty() && path.front() == '/')) {
      opened.problems.push_back(fmt::format("{}: a path that leaves the pack", path));
      continue;
    }
    auto hash = inspect::bundle_hash(opened.staging.path() / path);
    if (!hash) opened.problems.push_back(fmt::format("{}: missing", path));
    else if (*hash != sha) opened.problems.push_back(fmt::format("{}: does not match its sha256", path));
  }
  return opened;
}

}  // namespace korvel::pack
