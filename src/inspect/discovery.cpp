#include "inspect/discovery.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/build_info.h"
#include "platform/module.h"

namespace korvel::inspect {

namespace {

namespace fs = std::filesystem;

// Targets this build knows by name but does not check.
constexpr std::array<std::string_view, 6> kOtherTargets = {"au-macos",   "vst3-macos", "vst3-windows",
                                                           "clap-windows", "clap-macos", "clap-linux"};

std::string lowercase_extension(const fs::path& path) {
  std::string ext = path.extension().native();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return ext;
}

// "Plug.vst3", "Plug.VST3" and "Plug.vst3/" all name a bundle.
bool is_bundle_name(const fs::path& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return lowercase_extension(fs::path(s)) == ".vst3";
}

// A bundle's code file as the bundle's own folder holds it: "Contents/x86_64-linux/<name>.so".
std::string code_inside(const fs::path& bundle) {
  const fs::path code = platform::bundle_code_path(bundle);
  return (fs::path("Contents") / code.parent_path().filename() / code.filename()).generic_string();
}

// What check takes, said once for every path it cannot check.
std::string expected() {
  return fmt::format("expected a .vst3 bundle (a folder holding {}) or a folder of them", code_inside("<name>.vst3"));
}

}  // namespace

Status checkable(const fs::path& path) {
  std::error_code ec;
  const std::string shown = path.string();
  const fs::file_status link = fs::symlink_status(path, ec);
  const fs::file_status target = fs::status(path, ec);
  if (fs::is_symlink(link) && !fs::exists(target))
    return error(fmt::format("{} is a broken link: {}", shown, expected()));
  if (!fs::exists(target)) return error(fmt::format("{} does not exist", shown));
  if (lowercase_extension(path) == ".clap")
    return error(fmt::format("{} is a CLAP plug-in, which this build does not check (it checks {} only): {}", shown,
                             kTarget, expected()));
  if (fs::is_directory(target)) {
    if (is_bundle_name(path)) {
      if (fs::is_regular_file(platform::bundle_code_path(path), ec)) return {};
      return error(fmt::format("{} is a folder without {}: {}", shown, code_inside(path), expected()));
    }
    // A folder named like something else that has a bundle's inside is a bundle misnamed; any other
    // folder is one to look for bundles in.
    if (fs::is_directory(path / "Contents", ec))
      return error(fmt::format("{} is a folder whose name does not end in .vst3: {}", shown, expected()));
    return {};
  }
  return error(fmt::format("{} is a plain file, not a bundle: {}", shown, expected()));
}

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
