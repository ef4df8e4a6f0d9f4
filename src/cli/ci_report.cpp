#include "cli/ci_report.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/files.h"
#include "report/github.h"
#include "report/junit.h"

namespace korvel {

void check_ci_targets(const Opts& opts) {
  if (!opts.junit) return;
  if (auto writable = can_write(*opts.junit); !writable) fail(writable.message());
}

namespace {

bool in_actions() {
  const char* actions = std::getenv("GITHUB_ACTIONS");
  return actions != nullptr && std::string_view(actions) == "true";
}

}  // namespace

bool wants_ci_reports(const Opts& opts) { return opts.junit || in_actions(); }

void write_ci_reports(const Opts& opts, const Json& journal) {
  if (opts.junit) {
    if (auto written = report::write_junit(*opts.junit, journal); !written) fail(written.message());
    fmt::print("junit: {}\n", *opts.junit);
  }
  if (!in_actions()) return;
  fmt::print("{}", report::github_annotations(journal));
  std::fflush(stdout);
  const char* summary = std::getenv("GITHUB_STEP_SUMMARY");
  if (summary == nullptr || *summary == '\0') return;
  if (auto appended = append_file(summary, report::github_summary(journal)); !appended)
    fmt::print(stderr, "korvel: no step summary: {}\n", appended.message());
}

}  // namespace korvel
