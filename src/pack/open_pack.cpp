#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "common/files.h"
#include "common/identity.h"
#include "common/json_read.h"
#include "pack/pack.h"

namespace korvel::pack {

namespace fs = std::filesystem;

std::optional<fs::path> inside(const fs::path& root, const std::string& path) {
  const fs::path relative(path);
  if (relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  // A link unpacked from the pack may still point elsewhere: the place it resolves to must be inside too.
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::weakly_canonical(root / relative, ec);
  if (ec) return std::nullopt;
  const auto [end, rest] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  if (end != real_root.end()) return std::nullopt;
  return real;
}

Result<Json> read_manifest(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return error(fmt::format("manifest.json: {}", parsed.message()));
  Json& manifest = *parsed;
  const bool right_format = manifest.is_object() && manifest.value("format", Json()) == Json("korvel-pack") &&
                            manifest.value("schema_version", Json()).is_number() &&
                            manifest["schema_version"] == Json(1);
  if (!right_format) return error("manifest.json is not a korvel-pack schema 1");
  if (!manifest.contains("targets") || !manifest["targets"].is_array()) return error("the manifest has no targets");
  return std::move(manifest);
}

std::vector<std::string> verify(const Json& manifest, const fs::path& root) {
  std::vector<std::string> problems;
  for (const auto& target : manifest["targets"]) {
    auto text_of = [&](const char* key) {
      const auto it = target.is_object() ? target.find(key) : target.end();
      return it != target.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string path = text_of("path");
    const std::string sha = text_of("sha256");
    const auto place = inside(root, path);
    if (!place) {
      problems.push_back(fmt::format("{}: a path that leaves the pack", path));
      continue;
    }
    auto hash = identity::bundle_hash(*place);
    if (!hash) problems.push_back(fmt::format("{}: missing", path));
    else if (*hash != sha) problems.push_back(fmt::format("{}: does not match its sha256", path));
  }
  return problems;
}

Result<Opened> open(const fs::path& pack) {
  std::error_code ec;
  if (!fs::exists(pack, ec)) return error(fmt::format("{} does not exist", pack.string()));
  auto staging = tmp("open");
  if (!staging) return error(staging.message());
  if (auto unzipped = run_tool({"unzip", "-q", pack.string(), "-d", staging->path().string()}, "unzip"); !unzipped)
    return error(unzipped.message());

  auto text = read_file(staging->path() / "manifest.json");
  if (!text) return error("the file has no manifest.json; it is not a .korvel pack");
  auto manifest = read_manifest(*text);
  if (!manifest) return error(manifest.message());
  auto problems = verify(*manifest, staging->path());
  return Opened{std::move(*staging), std::move(*manifest), std::move(problems)};
}

}  // namespace korvel::pack
