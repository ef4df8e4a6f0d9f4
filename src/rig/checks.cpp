#include "rig/checks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "common/realtime_finding.h"
#include "common/text.h"
#include "platform/realtime.h"
#include "rig/telemetry.h"

namespace korvel::rig::checks {

namespace {

constexpr const char* kNothingRendered = "nothing has been rendered: a When step is missing";
constexpr const char* kNoRuns = "no repeated render was made: a When step is missing";
constexpr const char* kNeverCycled = "the editor was never cycled: a When step is missing";

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string joined(const std::vector<std::string>& parts, std::size_t at_most = SIZE_MAX) {
  std::string out;
  for (std::size_t i = 0; i < parts.size() && i < at_most; ++i) {
    if (i > 0) out += "; ";
    out += parts[i];
  }
  return out;
}

// Every run's steady cost with one decimal, in run order.
std::string runs_text(const std::vector<Steady>& runs) {
  std::string out;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{:.1f}", runs[i].cost);
  }
  return out;
}

double best_cost(const std::vector<Steady>& runs) {
  double best = runs.front().cost;
  for (const Steady& run : runs) best = std::min(best, run.cost);
  return best;
}

// The best cost as microseconds of one block.
double block_micros(double best, const Playing& playing) {
  return best / 100.0 * static_cast<double>(playing.block) / playing.rate * 1e6;
}

// Where `sample` lies in `render`, in seconds to the millisecond, as text.
std::string seconds_at(const Render& render, std::size_t sample) {
  const double seconds =
      render.left.empty() ? 0.0 : render.seconds * static_cast<double>(sample) / static_cast<double>(render.left.size());
  return num_text(round_half_away(seconds, 3));
}

}  // namespace

std::string budget_suffix(double budget) {
  return budget == 10 ? std::string() : fmt::format(" [budget raised to {} %]", num_text(budget));
}

Result<std::string> validator_clean(const std::optional<Json>& outcome) {
  if (!outcome) return error("the validator was not run: a When step is missing");
  std::vector<std::string> failed;
  const Json* checks = outcome->is_object() && outcome->contains("checks") ? &(*outcome)["checks"] : nullptr;
  if (checks != nullptr && checks->is_array()) {
    for (const Json& item : *checks) {
      if (!item.is_object()) continue;
      const auto ok = item.find("ok");
      if (ok != item.end() && ok->is_boolean() && !ok->get<bool>()) {
        failed.push_back(fmt::format("{}: {}", text_of(item.value("name", Json(""))),
                                     text_of(item.value("detail", Json("")))));
      }
    }
  }
  if (!failed.empty()) return error(joined(failed));
  const auto evidence = outcome->is_object() ? outcome->find("evidence") : outcome->end();
  if (outcome->is_object() && evidence != outcome->end() && evidence->is_string()) return evidence->get<std::string>();
  return std::string("0 errors");
}

Result<std::string> loaded_within(double load_ms, double limit_seconds) {
  const double limit_ms = limit_seconds * 1000;
  if (load_ms < limit_ms) return fmt::format("{:.2f} s", load_ms / 1000);
  return error(fmt::format("it took {:.0f} ms, the limit is {:.0f} ms", load_ms, limit_ms));
}

Result<std::string> all_finite(const Render* latest) {
  if (latest == nullptr) return error(kNothingRendered);
  const std::size_t bad = non_finite_count(*latest);
  if (bad == 0) return std::string("clean");
  return error(fmt::format("{} samples of {} are not finite numbers", bad, 2 * latest->left.size()));
}

Result<std::string> none_refused(const Render* latest) {
  if (latest == nullptr) return error(kNothingRendered);
  if (latest->refused == 0) return fmt::format("{} blocks", latest->blocks);
  return error(fmt::format("{} of {} blocks were answered with an error", latest->refused, latest->blocks));
}

Result<std::string> quieter_than(const Render* latest, double limit_db) {
  if (latest == nullptr) return error(kNothingRendered);
  const std::string peak = db_text(peak_of(*latest));
  if (peak_level(*latest) < limit_db) return peak;
  return error(fmt::format("the peak is {}, the limit is {} dB", peak, num_text(limit_db)));
}

Result<std::string> louder_than(const Render* latest, double limit_db) {
  if (latest == nullptr) return error(kNothingRendered);
  const std::string peak = db_text(peak_of(*latest));
  if (peak_level(*latest) > limit_db) return peak;
  return error(fmt::format("the peak is {}, it should be above {} dB", peak, num_text(limit_db)));
}

Result<std::string> differs_by_less(const Render* latest, const std::map<std::string, Render>& kept,
                                    const std::string& name, double limit_db) {
  if (latest == nullptr) return error(kNothingRendered);
  const auto found = kept.find(name);
  if (found == kept.end()) return error(fmt::format("no render was kept as \"{}\"", name));
  const auto largest = largest_difference(*latest, found->second);
  if (!largest) return error(largest.message());
  if (*largest == 0) return std::string("identical");
  const double level = 20.0 * std::log10(static_cast<double>(*largest));
  // An infinite difference (a sample that is not a finite number) is written "inf dB": the
  // decibel text would call it "-inf dB", which reads as no difference at all.
  const std::string text = std::isinf(*largest) ? std::string("inf dB") : db_text(*largest);
  if (level < limit_db) return fmt::format("largest difference {}", text);
  return error(fmt::format("the largest difference is {}, the limit is {} dB", text, num_text(limit_db)));
}

std::optional<std::string> where_it_differs(const Render& latest, const Render& kept, double limit_db) {
  const auto at_least = static_cast<float>(std::pow(10.0, limit_db / 20.0));
  const auto first = first_difference(latest, kept, at_least);
  if (!first) return std::nullopt;
  const BlockSpan block = block_around(latest, *first);
  return fmt::format("it starts at sample {} ({} s), {}", *first, seconds_at(latest, *first),
                     *first == block.start
                         ? fmt::format("on a block boundary (a block of {})", block.length)
                         : fmt::format("{} sample{} into a block of {}", *first - block.start,
                                       *first - block.start == 1 ? "" : "s", block.length));
}

std::optional<std::string> settled_early(const Render& latest, const Render& kept, double limit_db) {
  const auto last = last_difference(latest, kept, static_cast<float>(std::pow(10.0, limit_db / 20.0)));
  if (!last || 2 * (*last + 1) > latest.left.size()) return std::nullopt;
  const std::size_t ends = *last + 1;
  return fmt::format("it ends at sample {} ({} s), and the render's second half is the same", ends, seconds_at(latest, ends));
}

Result<std::string> params_as_kept(const std::vector<Kept>& all_noted, const Result<std::vector<Kept>>& current,
                                   double tolerance) {
  // Read-only parameters are the plug-in's outputs: a host never restores them, so they are not
  // compared, counted or quoted.
  std::vector<Kept> noted;
  std::copy_if(all_noted.begin(), all_noted.end(), std::back_inserter(noted), [](const Kept& k) { return !k.read_only; });
  if (noted.empty()) {
    return error("no parameter values were noted: the plug-in lists none, or the state was never kept");
  }
  if (!current) return error(current.message());
  std::vector<std::string> records;
  std::size_t by_display = 0;
  for (const Kept& was : noted) {
    const auto now = std::find_if(current->begin(), current->end(), [&](const Kept& k) { return k.id == was.id; });
    if (now == current->end()) {
      records.push_back(fmt::format("{} is no longer listed", was.title));
    } else if (std::fabs(now->value - was.value) <= tolerance) {
      // agrees
    } else if (!was.display.empty() && was.display == now->display) {
      ++by_display;
    } else {
      records.push_back(fmt::format("{} was {:.4f} ({}), is {:.4f} ({})", was.title, was.value, was.display,
                                    now->value, now->display));
    }
  }
  if (!records.empty()) {
    return error(fmt::format("{} of {} parameters differ: {}", records.size(), noted.size(), joined(records, 4)));
  }
  if (by_display > 0) {
    return fmt::format("{} parameters identical, {} of them only to the plug-in's own display", noted.size(),
                       by_display);
  }
  return fmt::format("{} parameters identical", noted.size());
}

Result<std::string> render_cost_under(const Render* latest, double limit) {
  if (latest == nullptr) return error(kNothingRendered);
  const double cost = render_cost(*latest);
  if (cost < limit) return fmt::format("{:.1f} %", cost);
  return error(fmt::format("it cost {:.1f} % of real time, the limit is {} %", cost, num_text(limit)));
}

Result<std::string> best_run_under_budget(const std::vector<Steady>& runs, double budget, const Playing& playing) {
  if (runs.empty()) return error(kNoRuns);
  const double best = best_cost(runs);
  const std::string suffix = budget_suffix(budget);
  if (best < budget) {
    return fmt::format("best {:.1f} % = {:.0f} us a block of {} ({} notes; runs: {} %){}", best,
                       block_micros(best, playing), playing.block, playing.notes, runs_text(runs), suffix);
  }
  return error(fmt::format("the best of {} runs cost {:.1f} % of real time, the budget is {} % (runs: {} %){}",
                           runs.size(), best, num_text(budget), runs_text(runs), suffix));
}

Result<std::string> steady_under_budget(const Render* latest, double budget) {
  if (latest == nullptr) return error(kNothingRendered);
  const double cost = steady(*latest).cost;
  const std::string suffix = budget_suffix(budget);
  if (cost < budget) return fmt::format("{:.1f} %{}", cost, suffix);
  return error(fmt::format("the steady cost was {:.1f} % of real time, the budget is {} %{}", cost, num_text(budget),
                           suffix));
}

Result<std::string> best_run_under(const std::vector<Steady>& runs, double limit, const Playing& playing) {
  if (runs.empty()) return error(kNoRuns);
  const double best = best_cost(runs);
  if (best < limit) {
    return fmt::format("best {:.1f} % = {:.0f} us a block of {} ({} notes; runs: {} %)", best,
                       block_micros(best, playing), playing.block, playing.notes, runs_text(runs));
  }
  return error(fmt::format("the best of {} runs cost {:.1f} % of real time, the limit is {} % (runs: {} %)",
                           runs.size(), best, num_text(limit), runs_text(runs)));
}

Result<std::string> best_p99_under(const std::vector<Steady>& runs, double limit) {
  if (runs.empty()) return error(kNoRuns);
  double best = runs.front().p99;
  for (const Steady& run : runs) best = std::min(best, run.p99);
  if (best < limit) return fmt::format("{:.0f} % of the block's length", best);
  return error(fmt::format("the 99th-percentile block took {:.0f} % of its length in the best run, the limit is {} %",
                           best, num_text(limit)));
}

Result<std::string> steady_under(const Render* latest, double limit) {
  if (latest == nullptr) return error(kNothingRendered);
  const double cost = steady(*latest).cost;
  if (cost < limit) return fmt::format("{:.1f} %", cost);
  return error(fmt::format("the steady cost was {:.1f} % of real time, the limit is {} %", cost, num_text(limit)));
}

Result<std::string> slowest_under(const Render* latest, double limit) {
  if (latest == nullptr) return error(kNothingRendered);
  const double slowest = slowest_pct(*latest);
  if (slowest < limit) return fmt::format("slowest {:.0f} %", slowest);
  return error(fmt::format("the slowest block took {:.0f} % of its length, the limit is {} %", slowest,
                           num_text(limit)));
}

Result<std::string> memory_trend_under(const std::optional<MemoryOutcome>& memory, double limit) {
  if (!memory) return error(kNeverCycled);
  if (memory->trend < limit) return fmt::format("{:+.2f} MB per cycle over {} cycles", memory->trend, memory->cycles);
  return error(fmt::format("memory grew by {:+.2f} MB for every open and close, the limit is {} MB ({} cycles)",
                           memory->trend, num_text(limit), memory->cycles));
}

Result<std::string> memory_growth_under(const std::optional<MemoryOutcome>& memory, double limit) {
  if (!memory) return error(kNeverCycled);
  if (memory->growth < limit) return fmt::format("trend {:+.1f} MB ({:+.2f} MB per cycle)", memory->growth, memory->trend);
  return error(fmt::format("the memory trend is {:+.1f} MB over the second half ({:+.2f} MB per cycle), the limit is {} MB",
                           memory->growth, memory->trend, num_text(limit)));
}

Result<std::string> nothing_blocked(const Render* latest) {
  namespace rt = platform::realtime;
  if (latest == nullptr) return error(kNothingRendered);
  if (!rt::installed()) return error("this program does not watch the audio thread, so it cannot tell");
  const Json item = realtime_item(*latest);
  if (auto finding = realtime_finding({item})) return error(*finding);
  std::string note = fmt::format("no allocation, lock or blocking call in {} blocks", latest->blocks);
  if (item.contains("unwatched")) {
    std::vector<std::string> keys;
    for (const Json& key : item["unwatched"]) keys.push_back(key.get<std::string>());
    note += fmt::format(" (not watched in this build: {})", fmt::join(keys, ", "));
  }
  return note;
}

Result<std::string> nothing_to_check(bool stress, std::string why, std::string failure) {
  if (stress) return why;
  return error(std::move(failure));
}

bool any_restorable(const std::vector<Kept>& noted) {
  return std::any_of(noted.begin(), noted.end(), [](const Kept& k) { return !k.read_only; });
}

}  // namespace korvel::rig::checks
