#include "cli/folder_check.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "cli/check.h"
#include "common/fail.h"
#include "common/files.h"
#include "common/text.h"
#include "report/aggregate.h"

namespace korvel {

int check_folder(const Opts& opts, const std::vector<std::filesystem::path>& bundles) {
  if (opts.video || opts.plate) fail("--video and --plate go with one bundle, not a folder");

  const auto start = std::chrono::steady_clock::now();
  std::vector<Json> journals;
  std::size_t failed_bundles = 0;
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    if (i > 0) fmt::print("\n");
    Opts one = opts;
    one.bundle = bundles[i].string();
    CheckOutcome outcome = check(one);
    if (outcome.failed > 0) ++failed_bundles;
    journals.push_back(std::move(outcome.journal));
  }

  fmt::print("\n");
  const double seconds =
      round_half_away(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1);
  if (failed_bundles > 0)
    fmt::print("{} of {} bundles failed, in {} s.\n", failed_bundles, bundles.size(), num_text(seconds));
  else
    fmt::print("all {} bundles passed, in {} s.\n", bundles.size(), num_text(seconds));
  std::fflush(stdout);

  if (opts.json) {
    const Json aggregate = report::aggregate_journal(std::move(journals), failed_bundles, seconds);
    if (auto written = write_file_atomic(*opts.json, json_indented(aggregate, false)); !written)
      fail(written.message());
    fmt::print("journal: {}\n", *opts.json);
  }
  return failed_bundles > 0 ? 1 : 0;
}

}  // namespace korvel
