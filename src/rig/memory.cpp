#include "rig/memory.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/number.h"
#include "common/stats.h"
#include "common/text.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/process_id.h"

namespace korvel::rig {

namespace {

constexpr double kBytesPerMb = 1'048'576.0;

// `ps -o rss= -p <pid>`: the resident set in kilobytes.
double rss_mb_from_ps() {
  platform::ToolOptions options;
  options.timeout_seconds = 10;
  const platform::ToolRun run =
      platform::run_tool({"ps", "-o", "rss=", "-p", std::to_string(platform::process_id())}, options);
  if (!run.succeeded()) return 0;
  const auto kilobytes = parse_number(trim(run.out));
  if (!kilobytes || !std::isfinite(*kilobytes)) return 0;
  return *kilobytes / 1024.0;
}

}  // namespace

double rss_mb() {
  if (const auto bytes = platform::resident_bytes(); bytes && *bytes != 0) {
    return static_cast<double>(*bytes) / kBytesPerMb;
  }
  return rss_mb_from_ps();
}

double theil_sen(std::span<const double> readings) {
  std::vector<double> slopes;
  slopes.reserve(readings.size() * (readings.size() > 0 ? readings.size() - 1 : 0) / 2);
  for (std::size_t i = 0; i < readings.size(); ++i) {
    for (std::size_t j = i + 1; j < readings.size(); ++j) {
      slopes.push_back((readings[j] - readings[i]) / static_cast<double>(j - i));
    }
  }
  return median(std::move(slopes));
}

}  // namespace korvel::rig
