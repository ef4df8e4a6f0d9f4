// Where a `.clap` folder keeps its shared object. CLAP's entry.h asks a host to look for files
// ending in .clap in each folder it searches; a framework that ships resources beside its binary
// (DPF with USE_CLAP_BUNDLE) makes X.clap/ holding the shared object X.clap and resources/. The
// older Linux layout holds X.so. A folder holding both offers a host two plug-ins by one name.
#include <string>

#include <fmt/format.h>

#include "host/clap/module.h"
#include "host/format.h"

namespace korvel::host::clap {

extern const Format kFormat;

namespace fs = std::filesystem;

Result<fs::path> clap_folder_code(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  const std::string name = normal.filename().string();
  const std::string so = kFormat.stem(name) + ".so";
  std::error_code ec;
  const bool has_clap = fs::is_regular_file(folder / name, ec);
  const bool has_so = fs::is_regular_file(folder / so, ec);
  if (has_clap && has_so) return error(fmt::format("holds two shared objects, {} and {}, where a host loads one", name, so));
  if (has_clap) return folder / name;
  if (has_so) return folder / so;
  return error(fmt::format("holds neither {} nor {}", name, so));
}

}  // namespace korvel::host::clap
