#include "pack/pack_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace korvel::testing {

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
