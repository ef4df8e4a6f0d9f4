#include "inspect/discovery.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/build_info.h"

namespace korvel::inspect {

namespace {

namespace fs = std::filesystem;

// Targets this build knows by name but does not check.
constexpr std::array<std::string_view, 6> kOtherTargets = {"au-macos",   "vst3-macos", "vst3-windows",
                                                           "clap-windows", "clap-macos", "clap-linux"};

// "Plug.vst3", "Plug.VST3" and "Plug.vst3/" all name a bundle.
bool is_bundle_name(const fs::path& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  std::string ext = fs::path(s).extension().native();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return ext == ".vst3";
}

}  // namespace

std::vector<fs::path> bundles_in(const fs::path& path, int depth) {
  std::error_code ec;
  if (is_bundle_name(path) || !fs::is_directory(path, ec)) return {path};
  std::vector<fs::path> list;
  walk(path, depth, list);
  std::sort(list.begin(), list.end());
  return list;
}

void walk(const fs::path& folder, int depth, std::vector<fs::path>& list) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  fs::directory_iterator end;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path entry = it->path();
    if (is_bundle_name(entry)) {
      list.push_back(entry);
      continue;
    }
    std::error_code type_ec;
    if (depth > 0 && fs::is_directory(entry, type_ec)) walk(entry, depth - 1, list);
  }
}

Result<std::string> check_target(std::string_view name) {
  if (name == kTarget) return std::string(name);
  if (std::find(kOtherTargets.begin(), kOtherTargets.end(), name) != kOtherTargets.end())
    return error(fmt::format("target {} is not available: this build checks {} only", name, kTarget));
  return error(fmt::format("no target called \"{}\"; the targets this build checks: {}", name, kTarget));
}

}  // namespace korvel::inspect
