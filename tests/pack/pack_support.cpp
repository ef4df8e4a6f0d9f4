#include "pack/pack_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "pack/pack.h"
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
  using Command = int (*)(const std::vector<std::string>&);
  static const std::map<std::string, Command> commands = {
      {"pack", pack::pack_command}, {"verify", pack::verify_command}, {"unpack", pack::unpack_command}};
  const auto it = commands.find(args.at(0));
  if (it == commands.end()) throw std::runtime_error("no command " + args.at(0));
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  Ran r;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  r.status = it->second(std::vector<std::string>(args.begin() + 1, args.end()));
  std::fflush(stdout);
  std::fflush(stderr);
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  fs::current_path(before);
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
