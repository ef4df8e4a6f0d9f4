// Test harness of the portal client: the fake portal as a child process, runs of the
// real korvel binary, and the environment a portal test runs in.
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
#include "support/scoped.h"

namespace korvel::testing {

namespace fs = std::filesystem;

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
  TempFolder dir_;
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
