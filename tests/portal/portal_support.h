// Test harness of the portal client: temporary folders, environment changes
// undone at the end of a test, the fake portal as a child process, and runs
// of the real korvel binary.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"

namespace korvel::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets and unsets environment variables; restores them all on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The portal variables, proxies and HOME cleared or pointed into `home`.
void isolate_portal_env(ScopedEnv& env, const fs::path& home);

// The fake portal (tests/portal/fake_portal.py) serving on 127.0.0.1.
class FakePortal {
 public:
  explicit FakePortal(const Json& script = Json::object());
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  int port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:{port}
  // Every request received so far, in order.
  std::vector<Json> requests() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// What a command printed and the status it gave.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a command function in this process, capturing both outputs.
Outcome capture(const std::function<int()>& command);

// Runs the real korvel binary with the arguments; `env` is added to the
// current environment (whose portal variables the caller has isolated).
Outcome run_korvel(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}, double timeout_seconds = 120);

// Runs one korvel command line ({"whoami", "--server", ...}) through the real
// binary, in this process's environment.
Outcome run_korvel_command(const std::vector<std::string>& args);

// Permission bits of a path (without following a final link).
unsigned mode_of(const fs::path& path);

}  // namespace korvel::testing
