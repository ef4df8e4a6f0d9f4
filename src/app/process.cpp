// The small process operations on test copies: probing, noting and quitting them.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "common/files.h"
#include "common/text.h"
#include "common/utf8.h"
#include "platform/process.h"

namespace korvel::app {

bool alive(std::uint32_t pid) {
  if (pid == 0) return false;
  return platform::run_tool({"kill", "-0", std::to_string(pid)}).succeeded();
}

std::string args_of(std::uint32_t pid) {
  const platform::ToolRun run = platform::run_tool({"ps", "-o", "args=", "-p", std::to_string(pid)});
  if (!run.started) return "";
  return std::string(trim(utf8_lossy(run.out)));
}

void note_pid(std::uint32_t pid) {
  const char* file = std::getenv("KORVEL_VERIFY_APP_PID_FILE");
  if (!file || !*file) return;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << pid;
}

void quit_pid(std::uint32_t pid) {
  const std::string bundle = bundle_path().string();
  if (pid == 0 || bundle.empty() || !alive(pid)) return;
  if (args_of(pid).find(bundle) == std::string::npos) return;  // not a test copy
  (void)platform::run_tool({"kill", "-TERM", std::to_string(pid)});
  for (int i = 0; i < 40; ++i) {
    if (!alive(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!alive(pid)) return;
  (void)platform::run_tool({"kill", "-KILL", std::to_string(pid)});
  for (int i = 0; i < 8 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

std::optional<Json> read_json(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  Json j = Json::parse(utf8_lossy(*text), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

App& App::operator=(App&& other) noexcept {
  if (this != &other) {
    if (pid != 0) quit_pid(pid);
    token = std::move(other.token);
    origin = std::move(other.origin);
    instance = std::move(other.instance);
    loom_port = other.loom_port;
    tulm_port = other.tulm_port;
    pid = other.pid;
    other.pid = 0;
  }
  return *this;
}

App::~App() {
  if (pid != 0) quit_pid(pid);
}

}  // namespace korvel::app
