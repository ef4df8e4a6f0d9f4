// The checking steps' verdicts, notes and messages over recorded measures.
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "rig/checks.h"

namespace korvel::rig::checks {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Render samples(std::vector<float> left, std::vector<float> right) {
  Render r;
  r.left = std::move(left);
  r.right = std::move(right);
  r.blocks = 1;
  return r;
}

// Expects a note (passed) or a message (failed) with exactly this text.
void expect(const Result<std::string>& got, bool ok, const std::string& text) {
  ASSERT_EQ(got.ok(), ok) << (got.ok() ? got.value() : got.message());
  EXPECT_EQ(got.ok() ? got.value() : got.message(), text);
}

TEST(Checks, EveryRenderCheckNeedsARender) {
  const std::string missing = "nothing has been rendered: a When step is missing";
  expect(all_finite(nullptr), false, missing);
  expect(none_refused(nullptr), false, missing);
  expect(quieter_than(nullptr, 0), false, missing);
  expect(louder_than(nullptr, 0), false, missing);
  expect(differs_by_less(nullptr, {}, "a", 0), false, missing);
  expect(render_cost_under(nullptr, 0), false, missing);
  expect(steady_under_budget(nullptr, 10), false, missing);
  expect(steady_under(nullptr, 10), false, missing);
  expect(slowest_under(nullptr, 10), false, missing);
  const std::string no_runs = "no repeated render was made: a When step is missing";
  expect(best_run_under_budget({}, 10, {}), false, no_runs);
  expect(best_run_under({}, 10, {}), false, no_runs);
  expect(best_p99_under({}, 10), false, no_runs);
  const std::string never = "the editor was never cycled: a When step is missing";
  expect(memory_trend_under(std::nullopt, 0.5), false, never);
  expect(memory_growth_under(std::nullopt, 0.5), false, never);
}

TEST(Checks, FiniteSamples) {
  const Render clean = samples({0.1f, 0.2f}, {0.3f, 0.4f});
  expect(all_finite(&clean), true, "clean");
  const Render bad = samples({kNaN, 0.2f}, {std::numeric_limits<float>::infinity(), 0});
  expect(all_finite(&bad), false, "2 samples of 4 are not finite numbers");
}

TEST(Checks, Refused) {
  Render r = samples({0}, {0});
  r.blocks = 94;
  expect(none_refused(&r), true, "94 blocks");
  r.refused = 3;
  expect(none_refused(&r), false, "3 of 94 blocks were answered with an error");
}

TEST(Checks, LevelsIgnoreNonFiniteSamplesAndCompareStrictly) {
  const Render silent = samples({0, 0}, {0, 0});
  expect(quieter_than(&silent, -90), true, "-inf dB");
  expect(quieter_than(&silent, -kInf), false, "the peak is -inf dB, the limit is -inf dB");
  expect(louder_than(&silent, -80), false, "the peak is -inf dB, it should be above -80 dB");

  const Render full = samples({1.0f, -0.5f}, {0.25f, 0});
  expect(quieter_than(&full, 0), false, "the peak is 0.0 dB, the limit is 0 dB");
  expect(quieter_than(&full, 0.5), true, "0.0 dB");
  expect(louder_than(&full, -12.5), true, "0.0 dB");

  // A NaN does not change the peak: the level checks are unaffected by it.
  const Render with_nan = samples({0.5f, kNaN}, {0, 0});
  expect(louder_than(&with_nan, -80), true, "-6.0 dB");
  expect(quieter_than(&with_nan, -6.1), false, "the peak is -6.0 dB, the limit is -6.1 dB");
}

TEST(Checks, RenderDifference) {
  std::map<std::string, Render> kept;
  kept["first"] = samples({0.5f, 0.5f}, {0.5f, 0.5f});
  const Render same = kept["first"];
  expect(differs_by_less(&same, kept, "first", -200), true, "identical");
  expect(differs_by_less(&same, kept, "other", -80), false, "no render was kept as \"other\"");

  const Render near = samples({0.5f, 0.5f}, {0.5f, 0.505f});
  expect(differs_by_less(&near, kept, "first", -40), true, "largest difference -46.0 dB");
  expect(differs_by_less(&near, kept, "first", -80), false, "the largest difference is -46.0 dB, the limit is -80 dB");

  const Render longer = samples({0.5f, 0.5f, 0.5f}, {0.5f});
  expect(differs_by_less(&longer, kept, "first", -80), false, "the renders are different lengths: 3 and 2 samples");

  // A sample that is not a finite number makes the difference infinite, whatever the limit.
  const Render broken = samples({kNaN, 0.5f}, {0.5f, 0.5f});
  expect(differs_by_less(&broken, kept, "first", 1000), false, "the largest difference is inf dB, the limit is 1000 dB");
}

TEST(Checks, WhereARenderStartsToDifferAndWhereThatFallsInItsBlock) {
  // 12 samples over 1.2 s: a kept render in blocks of 4, and the same in blocks of 3, 5 and 4.
  const std::vector<float> base(12, 0.25f);
  Render kept = samples(base, base);
  kept.blocks = 3;
  kept.seconds = 1.2;
  const auto with = [&](std::size_t from, float by, std::vector<std::size_t> starts) {
    Render r = kept;
    for (std::size_t i = from; i < r.right.size(); ++i) r.right[i] += by;
    r.block_starts = std::move(starts);
    return r;
  };
  struct Case {
    Render latest;
    std::optional<std::string> where;
  };
  const Case cases[] = {
      {with(3, 0.1f, {0, 3, 8}), "it starts at sample 3 (0.3 s), on a block boundary (a block of 5)"},
      {with(5, 0.1f, {0, 3, 8}), "it starts at sample 5 (0.5 s), 2 samples into a block of 5"},
      {with(9, kNaN, {0, 3, 8}), "it starts at sample 9 (0.9 s), 1 sample into a block of 4"},
      // Blocks of one length: the render's own.
      {with(4, 0.1f, {}), "it starts at sample 4 (0.4 s), on a block boundary (a block of 4)"},
      {with(6, 0.1f, {}), "it starts at sample 6 (0.6 s), 2 samples into a block of 4"},
      // Differences under the limit are not where it starts.
      {with(2, 1e-6f, {0, 3, 8}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(where_it_differs(c.latest, kept, -90), c.where);
  Render both = with(7, 1e-6f, {});
  both.left[5] += 0.5f;
  EXPECT_EQ(where_it_differs(both, kept, -90), "it starts at sample 5 (0.5 s), 1 sample into a block of 4");
}

// A difference settled early ends in the render's first half, on either channel, with no sample that
// is not a finite number: then where it ended is said; one that reaches the second half has not settled.
TEST(Checks, ADifferenceSettledEarlyEndsInTheRendersFirstHalf) {
  const std::vector<float> base(12, 0.25f);  // 12 samples over 1.2 s
  Render kept = samples(base, base);
  kept.seconds = 1.2;
  const auto with = [&](std::vector<std::pair<std::size_t, float>> changes) {
    Render r = kept;
    for (const auto& [at, by] : changes) (at < 12 ? r.left[at] : r.right[at - 12]) += by;
    return r;
  };
  struct Case {
    Render latest;
    std::optional<std::string> settled;
  };
  const Case cases[] = {
      {with({{0, 0.1f}, {3, 0.01f}}), "it ends at sample 4 (0.4 s), and the render's second half is the same"},
      {with({{0, 0.1f}, {12 + 5, 0.01f}}), "it ends at sample 6 (0.6 s), and the render's second half is the same"},
      {with({{0, 0.1f}, {12 + 6, 0.01f}}), std::nullopt},  // the right channel still differs in the second half
      {with({{0, 0.1f}, {11, 1e-3f}}), std::nullopt},      // a difference at the end
      {with({{0, 0.1f}, {11, 1e-6f}}), "it ends at sample 1 (0.1 s), and the render's second half is the same"},
      {with({{1, kNaN}}), std::nullopt},                   // not finite: never settled
      {kept, std::nullopt},                                // no difference to settle
  };
  for (const Case& c : cases) EXPECT_EQ(settled_early(c.latest, kept, -90), c.settled);
}

TEST(Checks, ParametersComparedByIdWithTheDisplayAsSecondChance) {
  const std::vector<Kept> noted = {
      {"Gain", "-6.0 dB", 0.5, 1}, {"Mix", "50 %", 0.5, 2}, {"Mode", "", 0.0, 3}, {"Gone", "x", 1, 9}};
  std::vector<Kept> now = {
      {"Gain", "-6.0 dB", 0.5005, 1}, {"Mix", "50 %", 0.6, 2}, {"Mode", "", 0.0, 3}, {"Gone", "x", 1, 9}};
  expect(params_as_kept(noted, now, 0.001), true, "4 parameters identical, 1 of them only to the plug-in's own display");
  expect(params_as_kept(noted, now, 0.2), true, "4 parameters identical");

  now[2] = {"Mode", "", 1.0, 3};
  now.pop_back();
  expect(params_as_kept(noted, now, 0.001), false,
         "2 of 4 parameters differ: Mode was 0.0000 (), is 1.0000 (); Gone is no longer listed");

  expect(params_as_kept({}, now, 0.001), false,
         "no parameter values were noted: the plug-in lists none, or the state was never kept");
  expect(params_as_kept(noted, Result<std::vector<Kept>>(error("the plug-in is not loaded: a Given step is missing")),
                        0.001),
         false, "the plug-in is not loaded: a Given step is missing");

  // Read-only parameters (the plug-in's outputs) are neither compared, nor counted, nor quoted;
  // every other parameter is compared as before, hidden ones included.
  const Kept rate{"Sample Rate", "44100", 0.1148, 20, true};
  const Kept rate_now{"Sample Rate", "48000", 0.1250, 20, true};
  expect(params_as_kept({noted[0], rate}, std::vector<Kept>{now[0], rate_now}, 0.001), true, "1 parameters identical");
  expect(params_as_kept({noted[0], rate}, std::vector<Kept>{now[0]}, 0.001), true, "1 parameters identical");
  expect(params_as_kept({noted[1], rate}, std::vector<Kept>{now[1], rate_now}, 0.001), true,
         "1 parameters identical, 1 of them only to the plug-in's own display");
  expect(params_as_kept({noted[2], rate}, std::vector<Kept>{now[2], rate_now}, 0.001), false,
         "1 of 1 parameters differ: Mode was 0.0000 (), is 1.0000 ()");
  expect(params_as_kept({rate}, std::vector<Kept>{rate_now}, 0.001), false,
         "no parameter values were noted: the plug-in lists none, or the state was never kept");
  // The same output without its read-only flag is compared like any other parameter.
  Kept writable = rate, writable_now = rate_now;
  writable.read_only = writable_now.read_only = false;
  expect(params_as_kept({noted[0], writable}, std::vector<Kept>{now[0], writable_now}, 0.001), false,
         "1 of 2 parameters differ: Sample Rate was 0.1148 (44100), is 0.1250 (48000)");

  // At most four records are quoted.
  std::vector<Kept> many, moved;
  for (std::uint32_t i = 0; i < 6; ++i) {
    many.push_back({"P" + std::to_string(i), "", 0, i});
    moved.push_back({"P" + std::to_string(i), "", 1, i});
  }
  const auto six = params_as_kept(many, moved, 0.5);
  ASSERT_FALSE(six);
  EXPECT_EQ(six.message().rfind("6 of 6 parameters differ: P0 was", 0), 0u);
  EXPECT_NE(six.message().find("P3 was"), std::string::npos);
  EXPECT_EQ(six.message().find("P4 was"), std::string::npos);
}

TEST(Checks, LoadTime) {
  expect(loaded_within(1234, 5), true, "1.23 s");
  expect(loaded_within(5000, 5), false, "it took 5000 ms, the limit is 5000 ms");
}

TEST(Checks, CostOfARender) {
  Render r = samples({0}, {0});
  r.seconds = 2;
  r.spent = 0.1;  // 5 %
  r.block_seconds = 0.01;
  r.slowest = 0.0125;  // 125 %
  expect(render_cost_under(&r, 10), true, "5.0 %");
  expect(render_cost_under(&r, 5), false, "it cost 5.0 % of real time, the limit is 5 %");
  expect(slowest_under(&r, 200), true, "slowest 125 %");
  expect(slowest_under(&r, 100), false, "the slowest block took 125 % of its length, the limit is 100 %");

  // Blocks of 0.125 s: warm-up 4, windows of 2; steady cost 12.5.
  r.block_seconds = 0.125;
  r.cost = {90, 90, 90, 90, 12, 13, 12, 13};
  expect(steady_under(&r, 20), true, "12.5 %");
  expect(steady_under(&r, 12.5), false, "the steady cost was 12.5 % of real time, the limit is 12.5 %");
  expect(steady_under_budget(&r, 10), false, "the steady cost was 12.5 % of real time, the budget is 10 %");
  expect(steady_under_budget(&r, 35), true, "12.5 % [budget raised to 35 %]");
}

TEST(Checks, BestRunAgainstLimitAndBudget) {
  const Playing playing{512, 48000, 4};
  const std::vector<Steady> runs = {{12.34, 80}, {9.96, 95}, {11, 60}};
  // 9.96 % of a 512-sample block at 48 kHz is 1062.4 us.
  expect(best_run_under(runs, 10, playing), true,
         "best 10.0 % = 1062 us a block of 512 (4 notes; runs: 12.3, 10.0, 11.0 %)");
  expect(best_run_under(runs, 9.5, playing), false,
         "the best of 3 runs cost 10.0 % of real time, the limit is 9.5 % (runs: 12.3, 10.0, 11.0 %)");
  expect(best_p99_under(runs, 100), true, "60 % of the block's length");
  expect(best_p99_under(runs, 60), false,
         "the 99th-percentile block took 60 % of its length in the best run, the limit is 60 %");

  expect(best_run_under_budget({{10.0, 1}}, 10, playing), false,
         "the best of 1 runs cost 10.0 % of real time, the budget is 10 % (runs: 10.0 %)");
  expect(best_run_under_budget({{29.5, 1}}, 35, {64, 44100, 3}), true,
         "best 29.5 % = 428 us a block of 64 (3 notes; runs: 29.5 %) [budget raised to 35 %]");
  expect(best_run_under_budget({{40, 1}}, 35, playing), false,
         "the best of 1 runs cost 40.0 % of real time, the budget is 35 % (runs: 40.0 %) [budget raised to 35 %]");
}

TEST(Checks, Memory) {
  const MemoryOutcome m{10, 0.25, 1.25};
  expect(memory_trend_under(m, 0.5), true, "+0.25 MB per cycle over 10 cycles");
  expect(memory_trend_under(m, 0.25), false, "memory grew by +0.25 MB for every open and close, the limit is 0.25 MB (10 cycles)");
  expect(memory_growth_under(m, 2), true, "trend +1.2 MB (+0.25 MB per cycle)");
  expect(memory_growth_under(MemoryOutcome{10, -0.1, -0.5}, 1), true, "trend -0.5 MB (-0.10 MB per cycle)");
  expect(memory_growth_under(m, 1), false,
         "the memory trend is +1.2 MB over the second half (+0.25 MB per cycle), the limit is 1 MB");
}

TEST(Checks, Validator) {
  expect(validator_clean(std::nullopt), false, "the validator was not run: a When step is missing");
  const Json clean = {{"kind", "format"}, {"evidence", "0 errors (built-in, 5 checks)"},
                      {"checks", {{{"name", "bundle layout"}, {"ok", true}, {"detail", "fine"}}}}};
  expect(validator_clean(clean), true, "0 errors (built-in, 5 checks)");
  expect(validator_clean(Json{{"checks", Json::array()}}), true, "0 errors");
  const Json failing = {{"evidence", "2 errors"},
                        {"checks",
                         {{{"name", "executable"}, {"ok", false}, {"detail", "Contents/x86_64-linux/X.so is not there"}},
                          {{"name", "layout"}, {"ok", "false"}, {"detail", "a text is not the boolean false"}},
                          {{"name", "entry points"}, {"ok", false}, {"detail", "not exported: ModuleExit"}}}}};
  expect(validator_clean(failing), false,
         "executable: Contents/x86_64-linux/X.so is not there; entry points: not exported: ModuleExit");
}

}  // namespace
}  // namespace korvel::rig::checks
