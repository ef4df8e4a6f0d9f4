// Test harness of the pack commands: temporary folders, environment changes
// undone at the end of a test, and runs of the real korvel binary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets an environment variable for the life of this object.
class EnvVar {
 public:
  EnvVar(std::string name, const std::string& value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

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
