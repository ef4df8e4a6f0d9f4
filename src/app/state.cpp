// Where the test copies keep their things: the state folder of the user, never the tool's own
// folders (an installed korvel has no source tree, and /usr is not the user's to write).
#include <cstdlib>

#include "app/app.h"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

// A base folder of the user's: the XDG variable's value, else its default under HOME. A relative
// value is not valid and is passed over, as the base-directory rules say.
std::optional<fs::path> base_folder(const char* xdg_value, const char* home, const fs::path& under_home) {
  if (xdg_value && *xdg_value && fs::path(xdg_value).is_absolute()) return fs::path(xdg_value);
  if (home && *home) return fs::path(home) / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> state_folder_for(const char* xdg_state_home, const char* home) {
  auto base = base_folder(xdg_state_home, home, fs::path(".local") / "state");
  return base ? std::optional<fs::path>(*base / "korvel") : std::nullopt;
}

std::optional<fs::path> rack_settings_for(const char* xdg_config_home, const char* home) {
  auto base = base_folder(xdg_config_home, home, ".config");
  return base ? std::optional<fs::path>(*base / "korvel" / "rack" / "settings.json") : std::nullopt;
}

Result<fs::path> state_folder() {
  auto folder = state_folder_for(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  if (!folder) return error("making the test copy's folders: HOME is not set, and XDG_STATE_HOME names no folder");
  return *folder;
}

fs::path bundle_path() {
  auto folder = state_folder();
  return folder ? *folder / "app" / "Korvel Verify.app" : fs::path();
}

}  // namespace korvel::app
