#include "cli/init.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/files.h"
#include "run/suite.h"

namespace korvel {

namespace fs = std::filesystem;

int init_command(const std::vector<std::string>& args) {
  const auto refuse = [](const std::string& message) {
    fmt::print(stderr, "korvel: {}\n", message);
    return 2;
  };
  if (args.empty() || args[0].starts_with("--")) return refuse("init needs a folder to write the tests to");
  const bool force = std::find(args.begin(), args.end(), "--force") != args.end();
  const auto given = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
  const bool stress = given("--stress"), claims = given("--claims");
  const fs::path folder = args[0];

  std::error_code ec;
  const auto status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) return refuse(fmt::format("{} is a file", args[0]));
  if (fs::is_directory(status)) {
    auto existing = feature_files(folder);
    if (!existing) return refuse(existing.message());
    if (!existing->empty() && !force)
      return refuse(fmt::format("{} already holds {} .feature files; nothing was written (--force overwrites the ten)",
                                args[0], existing->size()));
  }
  fs::create_directories(folder, ec);
  if (ec) return refuse(fmt::format("{}: {}", folder.string(), ec.message()));

  const auto builtin = builtin_suite();
  std::vector<SuiteEntry> written_out(builtin.begin(), builtin.end());
  for (const auto& [asked, group] : {std::pair{stress, stress_suite()}, std::pair{claims, claims_suite()}})
    if (asked) written_out.insert(written_out.end(), group.begin(), group.end());
  for (std::size_t i = 0; i < written_out.size(); ++i) {
    const fs::path file = folder / fmt::format("{:02}-{}.feature", i + 1, written_out[i].id);
    if (auto written = write_file_atomic(file, written_out[i].text); !written) return refuse(written.message());
  }
  fmt::print(stdout, "wrote {} tests to {}\n", written_out.size(), args[0]);
  fmt::print(stdout, "run them with: korvel check <bundle.vst3> --features {}\n", args[0]);
  std::fflush(stdout);
  return 0;
}

}  // namespace korvel
