#include "portal/portal_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/files.h"
#include "platform/process.h"

namespace korvel::testing {

void isolate_portal_env(ScopedEnv& env, const fs::path& home) {
  for (const char* name : {"KORVEL_SERVER", "KORVEL_TOKEN", "KORVEL_ORG", "KORVEL_CONFIG_DIR", "XDG_CONFIG_HOME",
                           "KORVEL_HTTP_VIA_CURL", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                           "all_proxy", "ALL_PROXY", "CURL_HOME"})
    env.unset(name);
  env.set("NO_PROXY", "127.0.0.1");
  env.set("no_proxy", "127.0.0.1");
  env.set("HOME", home.string());
}

FakePortal::FakePortal(const Json& script) {
  const fs::path script_file = dir_ / "script.json";
  std::ofstream(script_file) << script.dump();
  const std::string server = std::string(KORVEL_SOURCE_DIR) + "/tests/portal/fake_portal.py";
  const std::string log = (dir_ / "requests.jsonl").string();
  std::ofstream(log).close();
  const std::string server_err = (dir_ / "server.err").string();

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server must not outlive the test, nor hold the test's own output open: a test
    // runner waits for that output to close, so a server left behind by a test that died
    // would stall the whole run.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], 1);
    const int err = ::open(server_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) ::dup2(err, 2);
    ::execlp("python3", "python3", server.c_str(), "--log", log.c_str(), "--script", script_file.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Wait (at most 15 s) for the "PORT <n>" line.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[128];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (line.rfind("PORT ", 0) != 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the fake portal did not start: " + line);
  }
  port_ = std::stoi(line.substr(5));
}

FakePortal::~FakePortal() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string FakePortal::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<Json> FakePortal::requests() const {
  std::vector<Json> out;
  std::ifstream in(dir_ / "requests.jsonl");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

Outcome capture(const std::function<int()>& command) {
  Outcome o;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  o.status = command();
  std::fflush(stdout);
  std::fflush(stderr);
  o.out = ::testing::internal::GetCapturedStdout();
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

Outcome run_korvel(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                   double timeout_seconds) {
  std::vector<std::string> argv{KORVEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ToolOptions options;
  options.env = env;
  options.timeout_seconds = timeout_seconds;
  const auto run = platform::run_tool(argv, options);
  Outcome o;
  o.status = run.started && run.signal == 0 && !run.timed_out ? run.status : -1;
  o.out = run.out;
  o.err = run.err;
  return o;
}

Outcome run_korvel_command(const std::vector<std::string>& args) { return run_korvel(args); }

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace korvel::testing
