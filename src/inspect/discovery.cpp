#include "inspect/discovery.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/build_info.h"
#include "host/plugin.h"
#include "platform/module.h"

namespace korvel::inspect {

namespace {

namespace fs = std::filesystem;

// Targets this build knows by name but does not check.
constexpr std::array<std::string_view, 5> kOtherTargets = {"au-macos", "vst3-macos", "vst3-windows", "clap-windows",
                                                           "clap-macos"};

// The name of a folder or file without the slashes that may end it.
std::string trimmed_name(const fs::path& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s).filename().string();
}

std::string lowercase_extension(const fs::path& path) {
  std::string ext = fs::path(trimmed_name(path)).extension().native();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return ext;
}

// "Plug.vst3", "Plug.VST3", "Plug.vst3/" and "Plug.clap" all name a plug-in.
bool is_bundle_name(const fs::path& path) { return lowercase_extension(path) == ".vst3" || host::is_clap_path(path); }

// A bundle's code file as the bundle's own folder holds it: "Contents/x86_64-linux/<name>.so".
std::string code_inside(const fs::path& bundle) {
  const fs::path code = platform::bundle_code_path(bundle);
  return (fs::path("Contents") / code.parent_path().filename() / code.filename()).generic_string();
}

// What check takes, said once for every path it cannot check.
std::string expected() {
  return fmt::format("expected a .vst3 bundle (a folder holding {}), a .clap plug-in or a folder of them",
                     code_inside("<name>.vst3"));
}

// A .clap is its shared object, or a folder of that name holding it.
Status clap_checkable(const fs::path& path, const fs::file_status& target) {
  if (fs::is_regular_file(target)) return {};
  if (fs::is_directory(target)) {
    const auto code = host::clap_folder_code(path);
    if (code) return {};
    return error(fmt::format("{} is a folder that {}: {}", path.string(), code.message(), expected()));
  }
  return error(fmt::format("{} is neither a file nor a folder: {}", path.string(), expected()));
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
  if (host::is_clap_path(path)) return clap_checkable(path, target);
  if (fs::is_directory(target)) {
    if (lowercase_extension(path) == ".vst3") {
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

std::string_view target_of(const fs::path& path) {
  return host::is_clap_path(path) ? kTargets[1] : kTargets[0];
}

std::string plugins_wanted(const std::optional<std::string>& target) {
  if (!target) return ".vst3 bundles or .clap plug-ins";
  return *target == kTargets[1] ? ".clap plug-ins" : ".vst3 bundles";
}

std::vector<fs::path> of_target(std::vector<fs::path> plugins, const std::optional<std::string>& target) {
  if (!target) return plugins;
  std::erase_if(plugins, [&](const fs::path& p) { return target_of(p) != *target; });
  return plugins;
}

Result<std::string> check_target(std::string_view name) {
  if (std::find(kTargets.begin(), kTargets.end(), name) != kTargets.end()) return std::string(name);
  if (std::find(kOtherTargets.begin(), kOtherTargets.end(), name) != kOtherTargets.end())
    return error(fmt::format("target {} is not available: this build checks {} only", name, kTargetsText));
  return error(fmt::format("no target called \"{}\"; the targets this build checks: {}", name, kTargetsText));
}

}  // namespace korvel::inspect
