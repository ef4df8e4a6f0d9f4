// Packs: .korvel archives of one or more bundles with a manifest, and the bare
// bundle zip the portal takes, with its manifest beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "pack/staging.h"

namespace korvel::pack {

// The commands; each takes the arguments after the command word and gives the exit status.
int pack_command(const std::vector<std::string>& args);
int verify_command(const std::vector<std::string>& args);
int unpack_command(const std::vector<std::string>& args);

// The pack manifest of the bundles, in the order given.
Result<Json> manifest_for(const std::vector<std::filesystem::path>& bundles, const std::string& name,
                          const std::optional<std::string>& version);

struct Zipped {
  std::string sha256;
  uint64_t size = 0;
};

// Zips the one bundle, at the zip's top level, into `output`.
Result<Zipped> bare_zip(const std::filesystem::path& bundle, const std::filesystem::path& output);

// An unpacked .korvel: its staging folder (removed when this goes away), its
// manifest, and what does not match the manifest.
struct Opened {
  Staging staging;
  Json manifest;
  std::vector<std::string> problems;
};

Result<Opened> open(const std::filesystem::path& pack);

// The text of manifest.json: a korvel-pack of schema 1 with a list of targets, or why it is not.
Result<Json> read_manifest(std::string_view text);

// What in the unpacked pack at `root` does not match the manifest: a target whose path leaves the
// pack, one that is missing, one whose hash differs.
std::vector<std::string> verify(const Json& manifest, const std::filesystem::path& root);

// Where a target's path lies in the unpacked pack at `root`, links resolved; nothing when it is
// absolute, climbs out with "..", or leads out of `root` through a link.
std::optional<std::filesystem::path> inside(const std::filesystem::path& root, const std::string& path);

// Runs a tool to completion with its output captured.
Status run_tool(const std::vector<std::string>& argv, const std::string& name,
                const std::optional<std::filesystem::path>& cwd = std::nullopt);

// Zips the members (paths inside `cwd`, with `zip -qry` and the extra arguments) into `out`: the
// archive is made beside it and renamed into place whole, so the old file stays until then. zip's
// complaint names `out`.
Status zip_into(const std::filesystem::path& out, const std::vector<std::string>& members,
                const std::filesystem::path& cwd);

// The bundle's folder name; empty when the path has none ("/", "..").
std::string folder_name(const std::filesystem::path& bundle);

// The number of files in a bundle, links to folders followed.
uint64_t file_count(const std::filesystem::path& bundle);

}  // namespace korvel::pack
