// Opening a test copy: the test bundle, the run folder, the launch and the wait for readiness.
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/channels.h"
#include "common/files.h"
#include "common/utf8.h"
#include "platform/detached.h"
#include "platform/process.h"
#include "platform/process_id.h"

namespace korvel::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExecutable = "korvel-rack";

std::string plist_text() {
  const std::pair<const char*, const char*> entries[] = {
      {"CFBundleName", "Korvel Verify"},
      {"CFBundleDisplayName", "Korvel Verify"},
      {"CFBundleIdentifier", "dev.korvel.korvel.rack.verify"},
      {"CFBundleExecutable", kExecutable},
      {"CFBundlePackageType", "APPL"},
      {"CFBundleVersion", "0.1.0"},
  };
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>\n";
  for (std::size_t i = 0; i < std::size(entries); ++i)
    text += fmt::format("{}<key>{}</key><string>{}</string>", i ? "\n" : "", entries[i].first, entries[i].second);
  return text + "\n</dict></plist>\n";
}

Status make_bundle(const AppBuild& build, const fs::path& bundle) {
  std::error_code ec;
  auto failed = [&] { return error(fmt::format("making the test bundle: {}", ec.message())); };
  fs::create_directories(bundle / "Contents" / "MacOS", ec);
  if (ec) return failed();
  fs::create_directories(bundle / "Contents" / "Resources", ec);
  if (ec) return failed();
  const fs::path exe = bundle / "Contents" / "MacOS" / kExecutable;
  std::error_code ignored;
  fs::remove(exe, ignored);
  fs::copy_file(build.executable, exe, ec);
  if (ec) return failed();
  const fs::path ui = bundle / "Contents" / "Resources" / "ui";
  fs::remove_all(ui, ignored);
  fs::create_directory_symlink(fs::absolute(build.ui), ui, ec);
  if (ec) return failed();
  if (Status written = write_file_atomic(bundle / "Contents" / "Info.plist", plist_text()); !written)
    return error(fmt::format("making the test bundle: {}", written.message()));
  return {};
}

// Reuses the test bundle while the found app is not newer, or while a test copy runs from it.
Status ready_bundle(const AppBuild& build) {
  const fs::path bundle = bundle_path();
  const fs::path exe = bundle / "Contents" / "MacOS" / kExecutable;
  std::error_code found_ec, test_ec;
  const auto found_time = fs::last_write_time(build.executable, found_ec);
  const auto test_time = fs::last_write_time(exe, test_ec);
  if ((!found_ec && !test_ec && found_time <= test_time) || (found_ec && test_ec)) return {};
  const platform::ToolRun running =
      platform::run_tool({"pgrep", "-f", fmt::format("{}/Contents/MacOS/{}", bundle.string(), kExecutable)});
  if (running.succeeded()) {
    std::error_code ec;
    if (fs::exists(exe, ec)) return {};
    return error("a test copy of Korvel is running without its bundle");
  }
  return make_bundle(build, bundle);
}

std::uint64_t epoch_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

fs::path user_home() {
  const char* home = std::getenv("HOME");
  return home ? fs::path(home) : fs::path();
}

struct RunFolder {
  fs::path root, home, projects, settings, logs;
};

Status prepare(const RunFolder& run, const std::optional<fs::path>& plate_folder, const UnderTest& under_test) {
  std::error_code ec;
  auto failed = [&](const std::string& why) { return error(fmt::format("making the test copy's folders: {}", why)); };
  fs::create_directories(run.projects, ec);
  if (ec) return failed(ec.message());
  // The test copy looks for plug-ins in its home's .vst3, as a Linux host of the rack's format does
  // in ~/.vst3.
  constexpr const char* kPluginFolder = ".vst3";
  const fs::path user_plugins = user_home().empty() ? fs::path() : user_home() / kPluginFolder;
  if (Status filled = fill_plugin_folder(run.home / kPluginFolder, under_test, user_plugins); !filled)
    return failed(filled.message());
  if (plate_folder) {
    fs::path source = *plate_folder;
    if (!source.has_filename()) source = source.parent_path();
    if (!source.has_filename()) return error("the plate folder has no name");
    const fs::path copy = run.home / "Documents" / "Korvel" / "Plates" / source.filename();
    fs::create_directories(copy, ec);
    if (ec) return failed(ec.message());
    for (fs::directory_iterator it(source, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code kind;
      if (!it->is_regular_file(kind)) continue;
      fs::copy_file(it->path(), copy / it->path().filename(), fs::copy_options::overwrite_existing, ec);
      if (ec) break;
    }
    if (ec) return failed(ec.message());
  }
  const auto user_settings = rack_settings_for(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  std::optional<Json> settings = user_settings ? read_json(*user_settings) : std::nullopt;
  Json mine = settings && settings->is_object() ? *settings : Json::object();
  mine["window"] = Json{{"fullscreen", false}, {"height", 900}, {"width", 1440}};
  if (Status written = write_file_atomic(run.settings, json_indented(mine, true)); !written)
    return failed(written.message());
  return {};
}

void notify() {
  if (!platform::find_program("notify-send")) return;
  platform::ToolOptions options;
  options.timeout_seconds = 3;
  (void)platform::run_tool({"notify-send", "korvel check",
                            "Opening a test copy of Korvel for a plate check. Your own Korvel is not touched."},
                           options);
}

std::optional<std::uint64_t> unsigned_member(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_number_unsigned()) return std::nullopt;
  return j[key].get<std::uint64_t>();
}

App app_from(const Json& said, std::uint32_t pid, std::uint64_t tulm_port) {
  App app;
  app.pid = pid;
  app.tulm_port = tulm_port;
  app.loom_port = unsigned_member(said, "port").value_or(0);
  app.token = said.contains("token") && said["token"].is_string() ? said["token"].get<std::string>() : "";
  app.origin = "brasqplugin://ui";
  if (said.contains("origins") && said["origins"].is_array() && !said["origins"].empty() &&
      said["origins"][0].is_string())
    app.origin = said["origins"][0].get<std::string>();
  if (said.contains("instances") && said["instances"].is_array())
    for (const Json& i : said["instances"])
      if (i.is_object() && i.contains("product") && i["product"] == "korvel-rack") {
        app.instance = i.contains("instance") ? i["instance"] : Json();
        break;
      }
  return app;
}

// One pass over the announcements: the test copy of this run when it is ready.
std::optional<App> announced(const RunFolder& run) {
  const std::string bundle = bundle_path().string();
  std::vector<std::pair<std::uint32_t, Json>> noted;
  std::error_code ec;
  for (fs::directory_iterator it(run.logs, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 4 || name.rfind("loom-", 0) != 0 || name.size() < 10 ||
        name.compare(name.size() - 5, 5, ".json") != 0)
      continue;
    std::optional<Json> said = read_json(it->path());
    if (!said) continue;
    const auto pid = unsigned_member(*said, "pid");
    if (!pid || *pid == 0 || *pid > 0xFFFFFFFFULL) continue;
    const auto p = static_cast<std::uint32_t>(*pid);
    if (!alive(p) || args_of(p).find(bundle) == std::string::npos) continue;
    noted.emplace_back(p, std::move(*said));
  }
  for (auto& [pid, said] : noted) {
    if (args_of(pid).find(run.root.string()) == std::string::npos) continue;
    std::optional<Json> tulm = read_json(run.logs / fmt::format("tulm-{}.json", pid));
    const auto port = tulm ? unsigned_member(*tulm, "port") : std::nullopt;
    if (!port) return std::nullopt;
    note_pid(pid);
    App app = app_from(said, pid, *port);
    if (loom(app, "shell.status", Json::object())) return app;
    return std::nullopt;  // dropping it quits that process; the wait goes on
  }
  return std::nullopt;
}

}  // namespace

Result<App> open(const std::optional<fs::path>& plate_folder, const UnderTest& under_test) {
  auto build = locate();
  if (!build) return error(build.message());
  auto state = state_folder();
  if (!state) return error(state.message());
  std::error_code ec;
  fs::create_directories(*state, ec);
  if (ec) return error(fmt::format("making the test copy's folders: {}: {}", state->string(), ec.message()));
  if (Status bundle = ready_bundle(*build); !bundle) return error(bundle.message());

  RunFolder run;
  run.root = *state / "app-home" / fmt::format("{}-{}", platform::process_id(), epoch_ms());
  run.home = run.root / "home";
  run.projects = run.root / "projects";
  run.settings = run.root / "settings.json";
  run.logs = run.home / "Library" / "Logs" / "BrasqPlugin";
  if (Status made = prepare(run, plate_folder, under_test); !made) return error(made.message());

  notify();
  const fs::path exe = bundle_path() / "Contents" / "MacOS" / kExecutable;
  if (Status started = platform::start_detached(
          exe, {"--project", "verify", "--projects", run.projects.string(), "--settings", run.settings.string()},
          {{"KORVEL_RACK_TULM", "1"}, {"HOME", run.home.string()}});
      !started)
    return error(fmt::format("open: {}", started.message()));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
  std::optional<App> app;
  while (!app) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    app = announced(run);
    if (!app && std::chrono::steady_clock::now() >= deadline)
      return error(fmt::format("the test copy of Korvel did not open within 75 seconds (see {}/host.log)",
                               run.logs.string()));
  }
  if (Status agent_in = ensure_agent(app->tulm_port); !agent_in) return error(agent_in.message());
  return std::move(*app);
}

}  // namespace korvel::app
