#include <system_error>

#include <fmt/format.h>

#include "common/files.h"
#include "common/sha256.h"
#include "host/plugin.h"
#include "pack/pack.h"

namespace korvel::pack {

namespace fs = std::filesystem;

namespace {

bool has_vst3_extension(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  for (auto& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".vst3";
}

}  // namespace

Result<Zipped> bare_zip(const fs::path& bundle, const fs::path& output) {
  const std::string folder = folder_name(bundle);
  if (folder.empty()) return error("a bundle with no name");
  std::error_code ec;
  // A .vst3 bundle is a folder; a .clap plug-in is its shared object, or a folder of that name.
  const bool clap = host::is_clap_path(folder) && fs::exists(bundle, ec);
  if (!clap && (!has_vst3_extension(folder) || !fs::is_directory(bundle, ec)))
    return error(fmt::format("{} is not a .vst3 bundle or a .clap plug-in", bundle.string()));

  auto staging = tmp("bare");
  if (!staging) return error(staging.message());
  if (auto copied = run_tool({"cp", "-R", bundle.string(), staging->path().string()}, "cp"); !copied)
    return error(copied.message());

  const fs::path out = fs::absolute(output, ec);
  if (ec) return error(ec.message());
  if (auto zipped = zip_into(out, {folder, "-x", "*.DS_Store", "-x", "__MACOSX/*"}, staging->path()); !zipped)
    return error(zipped.message());

  auto bytes = read_file(out);
  if (!bytes) return error(bytes.message());
  return Zipped{sha256_hex(*bytes), bytes->size()};
}

}  // namespace korvel::pack
