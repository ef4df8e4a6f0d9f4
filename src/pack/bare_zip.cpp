#include <system_error>

#include <fmt/format.h>

#include "common/files.h"
#include "common/sha256.h"
#include "host/format.h"
#include "pack/pack.h"

namespace korvel::pack {

namespace fs = std::filesystem;

Result<Zipped> bare_zip(const fs::path& bundle, const fs::path& output) {
  const std::string folder = folder_name(bundle);
  if (folder.empty()) return error("a bundle with no name");
  std::error_code ec;
  // A plug-in of a format whose plug-ins are folders must be one; of another, a file or a folder.
  const host::Format* format = host::format_of(folder);
  const bool there = format && (format->folder_only ? fs::is_directory(bundle, ec) : fs::exists(bundle, ec));
  if (!there) return error(fmt::format("{} is not {}", bundle.string(), host::nouns_text()));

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
