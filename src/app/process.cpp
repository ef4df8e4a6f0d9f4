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

namespace {
// Process ids are kept as the 32-bit numbers a pid file may hold; one past the system's range is no process.
int as_pid(std::uint32_t pid) { return pid > 0x7FFFFFFFu ? 0 : static_cast<int>(pid); }
}  // namespace

bool alive(std::uint32_t pid) { return platform::process_alive(as_pid(pid)); }

std::string args_of(std::uint32_t pid) { return std::string(trim(utf8_lossy(platform::process_args(as_pid(pid))))); }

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
  platform::terminate_process(as_pid(pid));
  for (int i = 0; i < 40; ++i) {
    if (!alive(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (!alive(pid)) return;
  platform::kill_process(as_pid(pid));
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
