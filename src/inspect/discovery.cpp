#include "inspect/discovery.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "host/format.h"
#include "host/hosting.h"

namespace korvel::inspect {

namespace {

namespace fs = std::filesystem;

// A target this build knows by name without hosting its format.
constexpr std::array<std::string_view, 1> kOtherFormatTargets = {"au-macos"};

bool known_but_not_checked(std::string_view name) {
  if (std::find(kOtherFormatTargets.begin(), kOtherFormatTargets.end(), name) != kOtherFormatTargets.end())
    return true;
  for (const host::Format* format : host::formats())
    if (std::find(format->other_targets.begin(), format->other_targets.end(), name) != format->other_targets.end())
      return true;
  return false;
}

// What check takes, said once for every path it cannot check.
std::string expected() {
  std::string text = "expected ";
  for (const host::Format* format : host::formats()) text += std::string(format->expected) + ", ";
  text.resize(text.size() - 2);
  return text + " or a folder of them";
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
  if (const host::Format* format = host::format_of(path)) {
    if (Status has = host::hosting(*format).has_code(path); !has) return error(fmt::format("{}: {}", has.message(), expected()));
    return {};
  }
  if (fs::is_directory(target)) {
    // A folder named like something else that has a plug-in's inside is a plug-in misnamed; any other
    // folder is one to look for plug-ins in.
    for (const host::Format* format : host::formats()) {
      const auto looks_like = host::hosting(*format).looks_like;
      if (looks_like && looks_like(path))
        return error(fmt::format("{} is a folder whose name does not end in {}: {}", shown, format->extension, expected()));
    }
    return {};
  }
  return error(fmt::format("{} is a plain file, not a bundle: {}", shown, expected()));
}

std::vector<fs::path> bundles_in(const fs::path& path, int depth) {
  std::error_code ec;
  if (host::format_of(path) || !fs::is_directory(path, ec)) return {path};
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
    if (const host::Format* format = host::format_of(entry)) {
      const auto data_only = host::hosting(*format).data_only;
      if (data_only == nullptr || !data_only(entry)) list.push_back(entry);
      continue;
    }
    std::error_code type_ec;
    if (depth > 0 && fs::is_directory(entry, type_ec)) walk(entry, depth - 1, list);
  }
}

std::vector<fs::path> install_folders(const host::Format& format, const fs::path& root) {
  std::vector<fs::path> folders;
  const std::string name(format.installed.variable);
  const char* variable = name.empty() ? nullptr : std::getenv(name.c_str());
  if (variable) {
    const std::string_view list = variable;
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t colon = std::min(list.find(':', at), list.size());
      if (colon > at) folders.emplace_back(list.substr(at, colon - at));
      at = colon + 1;
    }
    if (format.installed.variable_alone) return folders;
  }
  const char* home = std::getenv("HOME");
  for (std::string_view folder : format.installed.folders) {
    if (folder.starts_with("~/")) {
      if (home && *home) folders.push_back(fs::path(home) / folder.substr(2));
    } else {
      folders.push_back(root / fs::path(folder).relative_path());
    }
  }
  return folders;
}

Installed find_installed(const std::optional<std::string>& target, const fs::path& root) {
  Installed installed;
  std::set<fs::path> seen;      // real paths of the plug-ins kept
  std::set<fs::path> counted;   // real paths counted in found_again
  for (const host::Format* format : host::formats()) {
    if (target && format->target != *target) continue;
    for (const fs::path& folder : install_folders(*format, root)) {
      InstallPlace place{format, folder, false, 0};
      std::error_code ec;
      place.there = fs::is_directory(folder, ec);
      if (place.there) {
        for (const fs::path& plugin : bundles_in(folder, 2)) {
          if (host::format_of(plugin) != format) continue;
          ++place.plugins;
          std::error_code real_ec;
          fs::path real = fs::canonical(plugin, real_ec);
          if (real_ec) real = fs::absolute(plugin, real_ec).lexically_normal();
          if (seen.insert(real).second) {
            installed.plugins.push_back(plugin);
          } else if (counted.insert(real).second) {
            ++installed.found_again;
          }
        }
      }
      installed.places.push_back(std::move(place));
    }
  }
  return installed;
}

std::string installed_line(const Installed& installed) {
  std::string line = fmt::format("installed: {} plug-ins", installed.plugins.size());
  if (installed.found_again > 0)
    line += fmt::format(", {} found more than once and checked once", installed.found_again);
  const host::Format* format = nullptr;
  for (const InstallPlace& place : installed.places) {
    line += place.format != format ? fmt::format("; {}: ", place.format->display) : std::string(", ");
    format = place.format;
    line += place.folder.string() + (place.there ? fmt::format(" {}", place.plugins) : std::string(" not there"));
  }
  return line;
}

std::string_view target_of(const fs::path& path) {
  const host::Format* format = host::format_of(path);
  return (format ? format : host::formats().front())->target;
}

std::string plugins_wanted(const std::optional<std::string>& target) {
  if (target)
    if (const host::Format* format = host::format_by_target(*target)) return std::string(format->plural);
  const auto all = host::formats();
  std::string text;
  for (std::size_t i = 0; i < all.size(); ++i)
    text += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::string(all[i]->plural);
  return text;
}

std::vector<fs::path> of_target(std::vector<fs::path> plugins, const std::optional<std::string>& target) {
  if (!target) return plugins;
  std::erase_if(plugins, [&](const fs::path& p) { return target_of(p) != *target; });
  return plugins;
}

Result<std::string> check_target(std::string_view name) {
  if (host::format_by_target(name)) return std::string(name);
  if (known_but_not_checked(name))
    return error(fmt::format("target {} is not available: this build checks {} only", name, host::targets_text()));
  return error(fmt::format("no target called \"{}\"; the targets this build checks: {}", name, host::targets_text()));
}

}  // namespace korvel::inspect
