// The check of one bundle: every scenario of the selected features runs in a child process of its
// own (`run-one`), up to --jobs of them at once, a scenario that reads a time or a render's cost
// alone; each child's answer, or its death, becomes the scenario's result; the console report
// is printed in suite order as each feature is complete, and the journal is built.
//
// The filming pass is a second call of `check` made by the caller with `film` set (no console
// report) and `shots` set to the picture folder, which reaches every child as KORVEL_VERIFY_SHOTS.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "features/gherkin.h"
#include "platform/child.h"
#include "run/opts.h"
#include "run/scheduler.h"
#include "run/time_cache.h"

namespace korvel {

struct CheckOutcome {
  Json journal;             // the journal of the run
  std::size_t failed = 0;   // failed scenarios
};

// How many scenario children run at once: --jobs, else the usable cores. The filming
// pass runs them one by one unless its display keeps each window's own pixels, since otherwise
// its pictures are of windows on one screen that could overlap.
unsigned jobs_of(const Opts& opts);

// Runs the check. Bad input ("{} does not exist", an unknown --only name, a feature list that cannot
// be made, "cannot find myself: {}") ends the program through `fail` before any child starts.
CheckOutcome check(const Opts& opts);

// Takes each feature's journal entry once the feature and every feature before it have ended.
using FeatureDone = std::function<void(const Json& entry)>;
// Told `true` just before a scenario that runs alone starts and `false` once it has ended.
using AloneWatch = std::function<void(bool running)>;

// Runs the check with its children started in suite order, so that `done` has each feature as soon
// as it can (the film is made this way while its pass runs); `alone` follows the alone scenarios.
CheckOutcome check(const Opts& opts, const FeatureDone& done, const AloneWatch& alone = {});

// This program's own executable, which the scenario children run; ends the program through `fail`
// ("cannot find myself: {}") when it cannot be found.
std::filesystem::path self_program();

namespace check_detail {

inline constexpr std::chrono::milliseconds kScenarioLimit{240'000};
inline constexpr std::chrono::milliseconds kPollEvery{100};  // how often the limit is looked at

// How scenario children are started: tests give a stand-in program and a short limit.
struct ChildSetup {
  std::optional<std::filesystem::path> program;  // none: this program's own executable
  std::chrono::milliseconds limit = kScenarioLimit;
  std::chrono::milliseconds poll = kPollEvery;
  // How long the output is still read after the child has ended, should something the child
  // started hold the pipe open.
  std::chrono::milliseconds drain = std::chrono::milliseconds(2000);
  // The run's scratch place (RunScratch), shared by the children of every check of the run; empty:
  // a check makes its own.
  std::filesystem::path scratch;
  // The time cache a check reads and writes; none: the state folder's (TimeCache::default_file); an
  // empty path: no cache.
  std::optional<std::filesystem::path> times_file;
};

CheckOutcome check(const Opts& opts, const ChildSetup& setup, const FeatureDone& done = {},
                   const AloneWatch& alone = {});
// Runs scenario `index` of feature `feature` in a child and returns its result object: the child's
// own ({"ok", "cues", "class"}), or one made here with a "died" message.
// `run` tells apart the checks that share one scheduler (the bundles of a folder), whose children
// of the same feature and scenario may be alive at once. `cpu_seconds`, when given, takes the
// processor time the child used.
Json spawn_one(const Opts& opts, std::string_view feature, std::size_t index, const ChildSetup& setup,
               std::size_t run = 0, double* cpu_seconds = nullptr);

// One check whose scenario children go through a scheduler that other checks may share.
class Planned {
 public:
  // Reads and selects the features (bad input ends the program through `fail`, before any child
  // starts) and adds one job per scenario to `scheduler`, and a lead job that hashes the bundle.
  // With `times`, the hash job weighs each scenario by what it took when it last ran, where the
  // cache knows it (else the weight stays its steps' expected seconds), and `finish` notes what each
  // took this time.
  Planned(const Opts& opts, Scheduler& scheduler, const ChildSetup& setup = {}, std::size_t run = 0,
          TimeCache* times = nullptr);
  ~Planned();
  Planned(Planned&&) noexcept;
  // Once the scheduler has started: takes the scenarios' results in suite order, prints the console
  // report (not in the filming pass) as each feature is complete, hands each feature's entry to
  // `done` when given, and builds the journal.
  CheckOutcome finish(const FeatureDone& done = {});

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

// `run-one`, the bundle, --feature, --scenario, then --class, --chord, --features, --inject,
// --profile and --plate, each only when set.
std::vector<std::string> child_args(const Opts& opts, std::string_view feature, std::size_t index);

// The last line of the output that holds "@@korvel-result " followed by a JSON object.
std::optional<Json> find_result(std::string_view output);

// The "died" message of a child that gave no result.
std::string death_message(bool timed_out, const platform::ChildExit& exit, std::chrono::milliseconds limit);

// The process id a child noted in its pid file: decimal, surrounding white space ignored, an
// optional leading "+", within the unsigned 32-bit range.
std::optional<std::uint32_t> parse_pid(std::string_view text);

// "korvel-verify-{parent pid}-{feature}-{index}.pid" in the system's temporary folder; for a `run`
// after the first, "-{run}" before ".pid".
std::filesystem::path pid_file(std::string_view feature, std::size_t index, std::size_t run = 0);

// The profile lines of the console, each without its line feed.
std::vector<std::string> profile_lines(const Opts& opts);

// The journal's "profile": the declared profile, else the bundle's built-in one, else null.
Json profile_json(const Opts& opts);

}  // namespace check_detail

using check_detail::Planned;

}  // namespace korvel
