// Runs the built korvel binary the way a user does.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/json.h"
#include "platform/process.h"
#include "support/fixtures.h"
#include "support/scoped.h"

namespace korvel::testing {

inline platform::ToolRun run_korvel(std::vector<std::string> args,
                                    std::vector<std::pair<std::string, std::string>> env = {},
                                    double timeout_seconds = 600) {
  args.insert(args.begin(), KORVEL_BINARY);
  platform::ToolOptions options;
  options.env = std::move(env);
  options.timeout_seconds = timeout_seconds;
  return platform::run_tool(args, options);
}

// A JSON file read back; null when it cannot be read or parsed.
inline Json read_json(const std::filesystem::path& file) {
  auto text = read_file(file);
  return text ? Json::parse(*text, nullptr, false) : Json();
}

// Every built-in feature but the editor's: the ones that need no display.
inline const std::vector<std::string> kNoDisplayFeatures = {
    "scan-and-load",          "parameter-fuzz",  "state-round-trip",    "rate-and-buffer-sweep", "nan-and-denormal",
    "silence-in-silence-out", "cpu-budget",      "offline-determinism", "format-validator"};

// A `korvel check` of a bundle or folder with its journal read back (null when none was written).
struct CheckRun {
  platform::ToolRun run;
  Json journal;
};

inline CheckRun check(const std::filesystem::path& target, const std::vector<std::string>& features,
                      std::vector<std::string> extra = {},
                      std::vector<std::pair<std::string, std::string>> env = {}) {
  TempFolder s;
  const std::filesystem::path journal = s / "journal.json";
  std::vector<std::string> args = {"check", target.string(), "--json", journal.string()};
  for (const auto& f : features) args.insert(args.end(), {"--only", f});
  args.insert(args.end(), extra.begin(), extra.end());
  CheckRun r{run_korvel(args, std::move(env)), nullptr};
  if (auto text = read_file(journal)) r.journal = Json::parse(*text, nullptr, false);
  return r;
}

}  // namespace korvel::testing
