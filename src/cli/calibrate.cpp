#include "cli/calibrate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "common/fail.h"
#include "common/utf8.h"
#include "inspect/discovery.h"
#include "report/console.h"
#include "run/check.h"
#include "run/progress.h"

namespace korvel {

namespace calibrate_detail {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first telemetry item of `kind`, going through the cues in order and each cue's
// "data" in order.
const Json* first_item(const Json& result, std::string_view kind) {
  if (!result.is_object() || !result.contains("cues") || !result["cues"].is_array()) return nullptr;
  for (const Json& cue : result["cues"]) {
    if (!cue.is_object() || !cue.contains("data") || !cue["data"].is_array()) continue;
    for (const Json& item : cue["data"]) {
      if (item.is_object() && item.contains("kind") && item["kind"].is_string() && item["kind"].get<std::string>() == kind)
        return &item;
    }
  }
  return nullptr;
}

double number_or_nan(const Json& item, const char* key) {
  if (!item.contains(key) || !item[key].is_number()) return kNaN;
  return item[key].get<double>();
}

// A value right-aligned in `width` with `precision` decimals; not-a-number reads "NaN".
std::string cell(double v, int width, int precision) {
  if (std::isnan(v)) return fmt::format("{:>{}}", "NaN", width);
  return fmt::format("{:>{}.{}f}", v, width, precision);
}

std::string file_name(const std::string& bundle) {
  std::filesystem::path shown(bundle);
  if (!shown.has_filename()) shown = shown.parent_path();
  return utf8_lossy(shown.filename().string());
}

}  // namespace

std::uint64_t runs_from(const char* text) {
  if (text == nullptr) return kDefaultRuns;
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefaultRuns;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultRuns;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultRuns;
    value = value * 10 + digit;
  }
  return value;
}

std::pair<double, double> cpu_of(const Json& result) {
  double best = kInf;
  double p99 = kInf;
  const Json* item = first_item(result, "render");
  if (item == nullptr || !item->contains("runs") || !(*item)["runs"].is_array()) return {best, p99};
  for (const Json& pair : (*item)["runs"]) {
    if (!pair.is_array()) continue;
    if (pair.size() > 0 && pair[0].is_number()) best = std::min(best, pair[0].get<double>());
    if (pair.size() > 1 && pair[1].is_number()) p99 = std::min(p99, pair[1].get<double>());
  }
  return {best, p99};
}

std::pair<double, double> memory_of(const Json& result) {
  const Json* item = first_item(result, "memory");
  if (item == nullptr) return {kNaN, kNaN};
  return {number_or_nan(*item, "slope"), number_or_nan(*item, "grown")};
}

std::string run_row(std::uint64_t run, double best_cpu, double p99, double slope, double grown,
                    std::string_view verdicts) {
  return fmt::format("  {:>3}   {}   {}   {}   {}   {}\n", run, cell(best_cpu, 10, 1), cell(p99, 11, 0),
                     cell(slope, 15, 3), cell(grown, 15, 1), verdicts);
}

std::string_view child_verdict(const Json& result) {
  const bool answered = result.is_object() && result.contains("ok") && result["ok"] == true;
  const Json cues = result.is_object() && result.contains("cues") ? result["cues"] : Json::array();
  return report::verdict_word(answered ? report::scenario_verdict(cues) : report::Verdict::fail);
}

std::string stats_row(std::string_view column, std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return "";
  std::sort(values.begin(), values.end());
  return fmt::format("  {:<22} min {:>8.2f}   median {:>8.2f}   max {:>8.2f}\n", column, values.front(),
                     values[values.size() / 2], values.back());
}

}  // namespace calibrate_detail

int calibrate(const Opts& opts) {
  using namespace calibrate_detail;
  if (auto checkable = inspect::checkable(opts.bundle); !checkable) fail(checkable.message());

  const std::uint64_t runs = runs_from(std::getenv("KORVEL_RUNS"));
  fmt::print("korvel calibrate {} · {} runs\n\n", file_name(opts.bundle), runs);
  fmt::print("  run   best cpu %   p99 block %   memory MB/cycle   memory trend MB   verdicts\n");
  std::fflush(stdout);

  // Its runs measure time and memory, so each child runs alone, one after another.
  check_detail::ChildSetup setup;
  setup.program = self_program();

  std::vector<double> best_cpu, p99, slope, grown;
  progress::planned(2 * runs);
  for (std::uint64_t run = 1; run <= runs; ++run) {
    Scheduler scheduler(1);
    auto child = [&](std::string_view feature) {
      return scheduler.add(Job{[&opts, &setup, feature] { return check_detail::spawn_one(opts, feature, 0, setup); }, true, 0});
    };
    const std::size_t cpu_job = child("cpu-budget");
    const std::size_t editor_job = child("editor-open-and-close");
    scheduler.start();
    const Json& cpu = scheduler.wait(cpu_job).result;
    const Json& editor = scheduler.wait(editor_job).result;
    const auto [best, worst_block] = cpu_of(cpu);
    const auto [per_cycle, trend] = memory_of(editor);
    best_cpu.push_back(best);
    p99.push_back(worst_block);
    slope.push_back(per_cycle);
    grown.push_back(trend);
    const std::string verdicts = fmt::format("{:<4}  {}", child_verdict(cpu), child_verdict(editor));
    fmt::print("{}", run_row(run, best, worst_block, per_cycle, trend, verdicts));
    std::fflush(stdout);
  }

  fmt::print("\n");
  fmt::print("{}", stats_row("best cpu %", best_cpu));
  fmt::print("{}", stats_row("p99 block %", p99));
  fmt::print("{}", stats_row("memory MB per cycle", slope));
  fmt::print("{}", stats_row("memory trend MB", grown));
  std::fflush(stdout);
  return 0;
}

}  // namespace korvel
