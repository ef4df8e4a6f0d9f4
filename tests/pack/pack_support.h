// Test harness of the pack commands: runs of the real korvel binary and of the helper
// programs, and small file helpers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped.h"

namespace korvel::testing {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs one korvel command line ({"pack", ...}) through the real binary in the
// folder `cwd`, capturing both outputs.
Ran korvel_in(const fs::path& cwd, const std::vector<std::string>& args);

// Runs a helper program (zip, unzip, python3) and gives its standard output;
// the test fails when it does not succeed.
std::string tool(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd = std::nullopt);

std::string slurp(const fs::path& path);
void spit(const fs::path& path, const std::string& bytes);

}  // namespace korvel::testing
