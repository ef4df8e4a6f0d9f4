// A private test copy of Korvel Rack: found on the machine, copied into a test bundle of its own,
// started on a run folder with its own home, projects and settings, and quit when its handle goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace korvel::app {

// The oldest Korvel whose test hooks the plate steps drive.
inline constexpr const char* kMinimumVersion = "1.0.0";

// One running test copy. Dropping it quits the process (`quit_pid`).
class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  App(App&& other) noexcept { *this = std::move(other); }
  App& operator=(App&& other) noexcept;
  ~App();

  std::string token;       // the control socket's access token
  std::string origin;      // the Origin the control socket accepts
  Json instance;           // the rack instance the plug-in commands address (null when none)
  std::uint64_t loom_port = 0;
  std::uint64_t tulm_port = 0;
  std::uint32_t pid = 0;   // 0: nothing to quit
};

// A Korvel build found on the machine.
struct AppBuild {
  std::filesystem::path executable;
  std::filesystem::path ui;  // its editor folder (Contents/Resources/ui)
  std::string version;       // empty when not read
};

// The plug-in the test copy is to host: the bundle as the command line named it, and the class
// under test (empty when not known yet).
struct UnderTest {
  std::filesystem::path bundle;
  std::string class_id;
};

// Finds Korvel, makes the test bundle and a run folder, starts the test copy, waits for it to
// announce itself and answer, and puts the page agent in its editor.
Result<App> open(const std::optional<std::filesystem::path>& plate_folder, const UnderTest& under_test);

// The folder the test copies live in (the test bundle, run folders, private homes):
// $XDG_STATE_HOME/korvel, else ~/.local/state/korvel. A message when neither names a folder.
Result<std::filesystem::path> state_folder();
// The same rule on given values (either may be null): none when neither names a folder.
std::optional<std::filesystem::path> state_folder_for(const char* xdg_state_home, const char* home);
// The user's own rack settings, which a test copy starts from: $XDG_CONFIG_HOME/korvel/rack/settings.json,
// else ~/.config/korvel/rack/settings.json; none when neither names a folder.
std::optional<std::filesystem::path> rack_settings_for(const char* xdg_config_home, const char* home);
// The test bundle: <state folder>/app/Korvel Verify.app; empty when there is no state folder.
std::filesystem::path bundle_path();

// The plug-in folder of a private home (its .vst3): a link named like the bundle under test to
// the path it was given by, and beside it a link to each bundle of the user's own folder
// `user_plugins`, except a namesake of the bundle under test and any whose moduleinfo.json declares
// the class under test, so that the test copy can only ever find that class in the bundle under
// test. A missing user folder adds nothing.
Status fill_plugin_folder(const std::filesystem::path& folder, const UnderTest& under_test,
                          const std::filesystem::path& user_plugins);

// Whether the app folder holds a Korvel that the plate steps can drive.
Result<AppBuild> inspect(const std::filesystem::path& app);

// Locates the app to test: KORVEL_APP, else KORVEL_APP_BINARY with KORVEL_APP_UI, else the
// standard folders.
Result<AppBuild> locate();

// `kill -0 pid` succeeds.
bool alive(std::uint32_t pid);
// The process's command line as `ps -o args= -p pid` shows it; "" when ps cannot run.
std::string args_of(std::uint32_t pid);
// Writes the pid to the file KORVEL_VERIFY_APP_PID_FILE names, when set; errors ignored.
void note_pid(std::uint32_t pid);
// Quits the process when it is a running test copy (SIGTERM, then after about 10 s, SIGKILL);
// any other process is left alone.
void quit_pid(std::uint32_t pid);
// The file parsed as JSON; none on any error.
std::optional<Json> read_json(const std::filesystem::path& path);

}  // namespace korvel::app
