// Where the test copies keep their things: the state folder of the user, never the tool's own
// folders (an installed korvel has no source tree, and /usr is not the user's to write).
#include <cstdlib>

#include "app/app.h"

namespace korvel::app {

namespace fs = std::filesystem;

std::optional<fs::path> state_folder_for(const char* xdg_state_home, const char* home) {
  // A relative XDG_STATE_HOME is not valid and is passed over, as the base-directory rules say.
  if (xdg_state_home && *xdg_state_home && fs::path(xdg_state_home).is_absolute())
    return fs::path(xdg_state_home) / "korvel";
  if (home && *home) return fs::path(home) / ".local" / "state" / "korvel";
  return std::nullopt;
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
