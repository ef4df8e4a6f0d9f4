// The checking steps: each compares one measured quantity with its limit and
// answers with a note (passed) or a message (failed). They read what earlier
// steps recorded and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "rig/kept.h"
#include "rig/render.h"

namespace korvel::rig::checks {

// What the cost notes name besides the costs: the block, the rate and the chord's size.
struct Playing {
  std::size_t block = 512;
  double rate = 48000;
  std::size_t notes = 4;
};

// The editor cycles' outcome, when there is one.
struct MemoryOutcome {
  std::size_t cycles = 0;
  double trend = 0;   // MB per cycle over the second half
  double growth = 0;  // MB over the second half
};

// " [budget raised to {} %]" when the budget is not exactly 10, else empty.
std::string budget_suffix(double budget);

Result<std::string> validator_clean(const std::optional<Json>& outcome);
Result<std::string> loaded_within(double load_ms, double limit_seconds);
Result<std::string> all_finite(const Render* latest);
Result<std::string> none_refused(const Render* latest);
Result<std::string> quieter_than(const Render* latest, double limit_db);
Result<std::string> louder_than(const Render* latest, double limit_db);
Result<std::string> differs_by_less(const Render* latest, const std::map<std::string, Render>& kept,
                                    const std::string& name, double limit_db);
// Where the latest render first differs from the kept one by the limit or more, and where that
// falls in its block of the latest render: "it starts at sample {} ({} s), on a block boundary (a
// block of {})" or "..., {} samples into a block of {}" (one "sample"). Nothing when no sample differs that much.
// A difference that starts at block edges is a control value updated once a block; one that starts
// anywhere and stays is a state that was lost.
std::optional<std::string> where_it_differs(const Render& latest, const Render& kept, double limit_db);
// Where a difference of the latest render from the kept one by the limit or more ends, when it ends in
// the render's first half and no sample differs by a number that is not finite: "it ends at sample {} ({}
// s), and the render's second half is the same". Nothing otherwise. Blocks of random length run through
// the whole render, so a difference confined to its first half is one that settled after the start.
std::optional<std::string> settled_early(const Render& latest, const Render& kept, double limit_db);
// `current` is the snapshot taken now (or why it could not be taken).
Result<std::string> params_as_kept(const std::vector<Kept>& noted, const Result<std::vector<Kept>>& current,
                                   double tolerance);
Result<std::string> render_cost_under(const Render* latest, double limit);
Result<std::string> best_run_under_budget(const std::vector<Steady>& runs, double budget, const Playing& playing);
Result<std::string> steady_under_budget(const Render* latest, double budget);
Result<std::string> best_run_under(const std::vector<Steady>& runs, double limit, const Playing& playing);
Result<std::string> best_p99_under(const std::vector<Steady>& runs, double limit);
Result<std::string> steady_under(const Render* latest, double limit);
Result<std::string> slowest_under(const Render* latest, double limit);
Result<std::string> memory_trend_under(const std::optional<MemoryOutcome>& memory, double limit);
Result<std::string> memory_growth_under(const std::optional<MemoryOutcome>& memory, double limit);
// "nothing was allocated, locked or blocked while audio ran": the latest render's process
// calls made no call that a real-time thread must not make.
Result<std::string> nothing_blocked(const Render* latest);

// A check that found nothing to check, such as parameters when the plug-in lists none. In the
// stress group that is no fault and the check passes with `why` ("nothing to sweep: no
// automatable parameter"); in the suite it fails with `failure`, as the suite asks.
Result<std::string> nothing_to_check(bool stress, std::string why, std::string failure);
// Whether any noted parameter is one a state restores (not read-only): what params_as_kept compares.
bool any_restorable(const std::vector<Kept>& noted);

}  // namespace korvel::rig::checks
