// What the host does with a `.clap`: loads it, tells whether it holds its code, runs korvel's
// conformance checks on a plug-in of it, and ends its modules.
#include <fmt/format.h>

#include "host/clap/adapter.h"
#include "host/clap/checks.h"
#include "host/clap/module.h"
#include "host/hosting.h"

namespace korvel::host::clap {

namespace {

namespace fs = std::filesystem;

Result<std::shared_ptr<const Module>> load_plugin_file(const fs::path& path) {
  auto loaded = load_clap(path);
  if (!loaded) return error(loaded.message());
  return std::shared_ptr<const Module>(std::make_shared<ClapModuleAdapter>(std::move(*loaded)));
}

// The shared object itself, or a folder of that name holding it.
Status plugin_has_code(const fs::path& path) {
  std::error_code ec;
  const fs::file_status target = fs::status(path, ec);
  if (fs::is_regular_file(target)) return {};
  if (fs::is_directory(target)) {
    const auto code = clap_folder_code(path);
    if (code) return {};
    return error(fmt::format("{} is a folder that {}", path.string(), code.message()));
  }
  return error(fmt::format("{} is neither a file nor a folder", path.string()));
}

}  // namespace

extern const Format kFormat;
extern const Hosting kHosting;
constinit const Hosting kHosting = {
    .format = &kFormat,
    .load = load_plugin_file,
    .has_code = plugin_has_code,
    .looks_like = nullptr,
    .conformance = [](const fs::path& path, const std::string& class_id, const fs::path&) {
      return format::clap_checks(path, class_id);
    },
    .end_modules = end_clap_modules,
};

}  // namespace korvel::host::clap
