// Finding a Korvel build that the plate steps can drive.
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "common/files.h"
#include "common/text.h"
#include "update/manifest.h"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> version_of(const fs::path& plist) {
  auto text = read_file(plist);
  if (!text) return std::nullopt;
  const std::size_t key = text->find("<key>CFBundleShortVersionString</key>");
  if (key == std::string::npos) return std::nullopt;
  const std::size_t open = text->find("<string>", key);
  if (open == std::string::npos) return std::nullopt;
  const std::size_t start = open + 8;
  const std::size_t close = text->find("</string>", start);
  if (close == std::string::npos) return std::nullopt;
  return std::string(trim(std::string_view(*text).substr(start, close - start)));
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

Result<AppBuild> inspect(const fs::path& app) {
  const std::string a = app.string();
  std::error_code ec;
  fs::directory_iterator it(app / "Contents" / "MacOS", ec);
  if (ec) return error(fmt::format("{} is not a Korvel app (no Contents/MacOS)", a));
  std::optional<fs::path> executable;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_file(it->path())) {
      executable = it->path();
      break;
    }
  }
  if (!executable) return error(fmt::format("{} has no executable", a));
  const std::optional<std::string> version = version_of(app / "Contents" / "Info.plist");
  if (!version) return error(fmt::format("{} has no readable version", a));
  const auto read = update::parse_version(*version);
  if (read && *read < *update::parse_version(kMinimumVersion))
    return error(fmt::format("{} is Korvel {}; plate checks need {} or newer", a, *version, kMinimumVersion));
  const fs::path ui = app / "Contents" / "Resources" / "ui";
  if (is_file(ui / "vst.html")) return AppBuild{*executable, ui, *version};
  if (is_file(ui / "ui.pak"))
    return error(fmt::format(
        "{} is a sealed release: its editor is encrypted and it has no test hooks, which the plate steps drive the app through",
        a));
  return error(fmt::format("{} has no editor folder at Contents/Resources/ui", a));
}

Result<AppBuild> locate() {
  if (const char* named = std::getenv("KORVEL_APP"); named) {
    auto build = inspect(named);
    if (!build) return error("KORVEL_APP: " + build.message());
    return build;
  }
  const char* binary = std::getenv("KORVEL_APP_BINARY");
  const char* ui = std::getenv("KORVEL_APP_UI");
  if (binary && ui) {
    std::error_code ec;
    if (!fs::exists(binary, ec)) return error(fmt::format("KORVEL_APP_BINARY: there is no Korvel at {}", binary));
    if (!is_file(fs::path(ui) / "vst.html"))
      return error(fmt::format("KORVEL_APP_UI: the editor is not built at {}", ui));
    return AppBuild{binary, ui, ""};
  }
  const char* home = std::getenv("HOME");
  const fs::path home_apps = home ? fs::path(home) / "Applications" : fs::path("Applications");
  std::string rejected;
  for (const fs::path& folder : {fs::path("/opt"), home_apps}) {
    for (const char* name : {"Korvel Test.app", "Korvel.app"}) {
      std::error_code ec;
      if (!fs::exists(folder / name, ec)) continue;
      auto build = inspect(folder / name);
      if (build) return build;
      rejected += "\n  " + build.message();
    }
  }
  return error(fmt::format(
      "the plate steps need a Korvel app (version {} or newer) built with its test hooks, and none was found.{}\n"
      "Point KORVEL_APP at the .app of such a build. The released Korvel from the Tavrin is sealed and cannot be used.",
      kMinimumVersion, rejected.empty() ? std::string(" Looked in /opt and ~/Applications.") : rejected));
}

}  // namespace korvel::app
