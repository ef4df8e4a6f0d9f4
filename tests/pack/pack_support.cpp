#include "pack/pack_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace korvel::testing {

TempFolder::TempFolder() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = fs::temp_directory_path() / ("korvel-packtest-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    if (fs::create_directory(candidate)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

EnvVar::EnvVar(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

EnvVar::~EnvVar() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

Ran korvel_in(const fs::path& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> argv{KORVEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ToolOptions options;
  options.cwd = cwd;
  options.timeout_seconds = 300;
  const auto run = platform::run_tool(argv, options);
  Ran r;
  r.status = run.started && run.signal == 0 && !run.timed_out ? run.status : -1;
  r.out = run.out;
  r.err = run.err;
  return r;
}

std::string tool(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd) {
  platform::ToolOptions options;
  options.cwd = cwd;
  options.timeout_seconds = 120;
  const auto run = platform::run_tool(argv, options);
  EXPECT_TRUE(run.succeeded()) << argv.at(0) << ": " << run.start_error << run.err;
  return run.out;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace korvel::testing
