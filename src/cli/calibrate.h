// `korvel calibrate`: runs the cpu-budget and editor-open-and-close scenarios again and
// again and prints how far their noisy measures spread on this machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "common/json.h"

namespace korvel {

// Prints the run table and the statistics; status 0.
int calibrate(const Opts& opts);

namespace calibrate_detail {

inline constexpr std::uint64_t kDefaultRuns = 6;

// KORVEL_RUNS: a decimal whole number with an optional leading "+", within the unsigned
// 64-bit range; anything else (or nothing) gives the default.
std::uint64_t runs_from(const char* text);

// From the cpu-budget result: the smallest steady cost and the smallest 99th-percentile
// block of the first render item's runs; +infinity each without one.
std::pair<double, double> cpu_of(const Json& result);
// From the editor result: the first memory item's "slope" and "grown"; not-a-number when
// missing.
std::pair<double, double> memory_of(const Json& result);

// One line of the run table, ending with the verdict words of the run's children ("pass  pass").
std::string run_row(std::uint64_t run, double best_cpu, double p99, double slope, double grown,
                    std::string_view verdicts);
// A scenario child's verdict word (report::verdict_word): a child that died or answered no failed.
std::string_view child_verdict(const Json& result);
// The statistics line of a column; empty when it has no finite value.
std::string stats_row(std::string_view column, std::vector<double> values);

}  // namespace calibrate_detail
}  // namespace korvel
