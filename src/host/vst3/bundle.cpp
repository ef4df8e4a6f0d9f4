/*
 * Derives a bundle's code file from its folder name and loads it through the platform layer. The
 * path is computed without touching the disk; loading then tests that it is a regular file before
 * handing it on.
 */
#include "host/vst3/bundle.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace korvel::host::vst3 {

namespace {

// The bundle folder's own name: the last component that is not empty or ".".
std::string folder_name(const std::filesystem::path& bundle) {
  std::string name;
  for (const auto& part : bundle) {
    const std::string text = part.string();
    // A trailing separator adds an empty last component, so "/x/Gain.vst3/" still yields
    // "Gain.vst3". For "/" or "." the name stays empty.
    if (text.empty() || text == "." || text == "/") continue;
    name = text;
  }
  return name;
}

}  // namespace

std::filesystem::path bundle_code_path(const std::filesystem::path& bundle) {
  std::string stem = folder_name(bundle);
  constexpr std::string_view ext = ".vst3";
  // The size must exceed the extension's, so a folder named just ".vst3" keeps its name instead of
  // getting an empty stem.
  if (stem.size() > ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0) {
    stem.resize(stem.size() - ext.size());
  }
  return bundle / "Contents" / "x86_64-linux" / (stem + ".so");
}

Result<platform::BundleCode> load_bundle_code(const std::filesystem::path& bundle) {
  const std::string shown = bundle.string();
  const std::string name = folder_name(bundle);
  const std::filesystem::path code = bundle_code_path(bundle);
  std::error_code ec;
  if (name.empty() || name == ".." || !std::filesystem::is_regular_file(code, ec)) {
    return error(fmt::format("{} is not a bundle", shown));
  }
  auto loaded = platform::load_code_file(code);
  if (!loaded) return error(fmt::format("{}: {}", shown, loaded.message()));
  return loaded;
}

}  // namespace korvel::host::vst3
