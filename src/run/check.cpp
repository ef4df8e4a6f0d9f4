#include "run/check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "common/build_info.h"
#include "common/fail.h"
#include "common/files.h"
#include "common/identity.h"
#include "common/text.h"
#include "common/utf8.h"
#include "inspect/discovery.h"
#include "inspect/shared_ids.h"
#include "inspect/signature.h"
#include "inspect/validator.h"
#include "platform/process.h"
#include "platform/process_id.h"
#include "report/console.h"
#include "report/journal.h"
#include "report/wording.h"
#include "report/verdict.h"
#include "run/class_list.h"
#include "run/interrupt.h"
#include "run/profiles.h"
#include "run/progress.h"
#include "run/scratch.h"
#include "run/stress_group.h"
#include "run/suite.h"
#include "run/timings.h"
#include "run/weights.h"

namespace korvel {

namespace check_detail {

namespace {

constexpr std::string_view kResultMarker = "@@korvel-result ";

using Clock = std::chrono::steady_clock;

Json died(std::string message) {
  return Json{{"ok", false}, {"cues", Json::array()}, {"class", nullptr}, {"died", std::move(message)}};
}

// A host-app test copy that a child started and noted in its pid file is ended here, even when the
// child was killed; a pid that is not a test copy's is left alone.
void quit_noted_app(std::uint32_t pid) { app::quit_pid(pid); }

// Reads the child's standard output until the pipe closes, or, once `stop` is set, what is still
// waiting in it (a pipe holds 64 KiB; a writer that goes on writing is not followed further).
std::string read_all(platform::Child& child, const std::atomic<bool>& stop) {
  std::string bytes;
  char buffer[65536];
  int reads_after_stop = 0;
  for (;;) {
    const bool stopping = stop.load();
    const platform::ReadOutcome r = child.read_output(buffer, sizeof buffer, stopping ? 0 : 50);
    bytes.append(buffer, r.bytes);
    if (r.closed) break;
    if (stopping && (r.bytes == 0 || ++reads_after_stop >= 16)) break;
  }
  return bytes;
}

}  // namespace

std::vector<std::string> child_args(const Opts& opts, std::string_view feature, std::size_t index) {
  std::vector<std::string> args = {"run-one", opts.bundle, "--feature", std::string(feature), "--scenario",
                                   std::to_string(index)};
  auto add = [&](const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    args.emplace_back(name);
    args.push_back(*value);
  };
  add("--class", opts.class_id);
  add("--chord", opts.chord);
  add("--features", opts.features);
  add("--inject", opts.inject);
  if (opts.profile) add("--profile", opts.profile->path);
  add("--plate", opts.plate);
  return args;
}

std::optional<Json> find_result(std::string_view output) {
  std::size_t end = output.size();
  while (true) {
    const std::size_t nl = end == 0 ? std::string_view::npos : output.rfind('\n', end - 1);
    const std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view line = output.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t at = line.find(kResultMarker);
    if (at != std::string_view::npos) {
      Json j = Json::parse(line.substr(at + kResultMarker.size()), nullptr, false);
      if (j.is_object()) return j;
    }
    if (nl == std::string_view::npos) return std::nullopt;
    end = nl;
  }
}

std::string death_message(bool timed_out, const platform::ChildExit& exit, std::chrono::milliseconds limit) {
  if (timed_out) {
    return fmt::format("the scenario did not finish in {} seconds and was stopped",
                       num_text(std::chrono::duration<double>(limit).count()));
  }
  if (exit.signal >= 1 && exit.signal <= 126)
    return fmt::format("the plug-in brought the test process down (signal {})", exit.signal);
  return fmt::format("the test process ended without an answer (exit status: {})", exit.status);
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::filesystem::path pid_file(std::string_view feature, std::size_t index, std::size_t run) {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  if (run > 0) return tmp / fmt::format("korvel-verify-{}-{}-{}-{}.pid", platform::process_id(), feature, index, run);
  return tmp / fmt::format("korvel-verify-{}-{}-{}.pid", platform::process_id(), feature, index);
}

namespace {

std::string shown_name(const std::string& bundle) {
  std::filesystem::path shown(bundle);
  if (!shown.has_filename()) shown = shown.parent_path();  // "Gain.vst3/" is the bundle Gain.vst3
  return utf8_lossy(shown.filename().string());
}

Json run_child(const Opts& opts, std::string_view feature, std::size_t index, const ChildSetup& setup,
               std::size_t run, double& cpu_seconds) {
  platform::ChildSpec spec;
  spec.program = setup.program ? *setup.program : self_program();
  spec.args = child_args(opts, feature, index);
  // The picture folder belongs to the filming pass only; one inherited from outside is not passed on.
  if (opts.shots)
    spec.env.emplace_back("KORVEL_VERIFY_SHOTS", *opts.shots);
  else
    spec.unset_env.emplace_back("KORVEL_VERIFY_SHOTS");
  const std::filesystem::path pids = pid_file(feature, index, run);
  std::error_code ec;
  std::filesystem::remove(pids, ec);
  spec.env.emplace_back("KORVEL_VERIFY_APP_PID_FILE", pids.string());
  // The children of one bundle run the installed format validator once between them.
  if (const std::filesystem::path kept = validator_file(setup.scratch, opts.bundle); !kept.empty())
    spec.env.emplace_back(format::kValidatorFileVariable, kept.string());
  else
    spec.unset_env.emplace_back(format::kValidatorFileVariable);
  // The ids the bundle shares with others of its folder, when a folder check found any.
  const std::filesystem::path shared = shared_ids_file(setup.scratch, opts.bundle);
  if (!shared.empty() && std::filesystem::exists(shared, ec))
    spec.env.emplace_back(format::kSharedIdsVariable, shared.string());
  else
    spec.unset_env.emplace_back(format::kSharedIdsVariable);
  // A stop quits the test copy the child notes, even while the child still runs.
  const interrupt::NotedPidFile noted(pids);

  auto started = platform::Child::start(spec);
  if (!started) return died(fmt::format("the test process would not start: {}", started.message()));
  platform::Child& child = *started;

  std::atomic<bool> stop_reading{false};
  std::string output;
  std::mutex reader_mutex;
  std::condition_variable reader_done_cv;
  bool reader_done = false;
  std::thread reader([&] {
    std::string bytes = read_all(child, stop_reading);
    std::lock_guard<std::mutex> lock(reader_mutex);
    output = std::move(bytes);
    reader_done = true;
    reader_done_cv.notify_all();
  });

  const auto start = Clock::now();
  bool timed_out = false;
  platform::ChildExit exit;
  for (;;) {
    // The wait ends the moment the child does; the limit is looked at after each round.
    if (auto ended = child.wait_for(static_cast<int>(std::max<std::int64_t>(setup.poll.count(), 1)))) {
      exit = *ended;
      break;
    }
    if (Clock::now() - start > setup.limit) {
      exit = child.kill_and_wait();
      timed_out = true;
      break;
    }
  }
  // The pipe closes when the child is gone, unless something it started still holds it open: then
  // what has arrived is taken after a short while.
  {
    std::unique_lock<std::mutex> lock(reader_mutex);
    if (!reader_done_cv.wait_for(lock, setup.drain, [&] { return reader_done; })) stop_reading = true;
  }
  reader.join();
  cpu_seconds = exit.cpu_seconds;

  if (auto noted = read_file(pids)) {
    if (auto pid = parse_pid(*noted)) quit_noted_app(*pid);
  }
  std::filesystem::remove(pids, ec);

  if (auto result = find_result(utf8_lossy(output))) return *result;
  return died(death_message(timed_out, exit, setup.limit));
}

}  // namespace

Json spawn_one(const Opts& opts, std::string_view feature, std::size_t index, const ChildSetup& setup,
               std::size_t run, double* cpu_seconds) {
  const std::size_t ticket = progress::started(shown_name(opts.bundle));
  double cpu = 0;
  Json result = run_child(opts, feature, index, setup, run, cpu);
  if (cpu_seconds) *cpu_seconds = cpu;
  progress::ended(ticket, !(result.contains("ok") && result["ok"] == true));
  return result;
}

std::vector<std::string> profile_lines(const Opts& opts) {
  std::vector<std::string> lines;
  if (opts.profile) {
    lines.push_back(fmt::format(
        "profile: declared by the developer ({}). Not a Korvel profile; a certification run does not honour it. "
        "Why: {}",
        opts.profile->name, opts.profile->why));
    return lines;
  }
  if (auto p = profile_for(opts.bundle)) {
    const std::string why = p->why.value_or("");
    if (p->cpu_budget) lines.push_back(fmt::format("profile: CPU budget raised to {} %. {}", num_text(*p->cpu_budget), why));
    if (p->chord) lines.push_back(fmt::format("profile: played with notes {}. {}", *p->chord, why));
  }
  return lines;
}

Json profile_json(const Opts& opts) {
  auto value = [](const auto& o) { return o ? Json(*o) : Json(nullptr); };
  if (opts.profile) {
    return Json{{"chord", value(opts.profile->chord)},
                {"cpu_budget", value(opts.profile->cpu_budget)},
                {"file", opts.profile->name},
                {"source", "declared"},
                {"why", opts.profile->why}};
  }
  if (auto p = profile_for(opts.bundle)) {
    return Json{{"chord", value(p->chord)}, {"cpu_budget", value(p->cpu_budget)}, {"source", "korvel"}, {"why", value(p->why)}};
  }
  return nullptr;
}

struct Planned::Plan {
  Opts opts;
  Scheduler* scheduler = nullptr;
  FeatureList selected;
  std::vector<std::size_t> jobs;  // the scheduler's index of each scenario, in suite order
  std::size_t hash_job = 0;       // the bundle's hash (a text, or null when it cannot be read)
  TimeCache* times = nullptr;     // the earlier runs' times, and this run's
};

namespace {

// A scenario as the time cache knows it: its job, its feature's id and its index.
struct ScenarioKey {
  std::size_t job;
  std::string feature;
  std::size_t index;
};

std::string class_key(const Opts& opts) { return opts.class_id.value_or(""); }

}  // namespace

Planned::Planned(const Opts& opts, Scheduler& scheduler, const ChildSetup& setup, std::size_t run, TimeCache* times)
    : plan_(std::make_unique<Plan>()) {
  Plan& p = *plan_;
  p.opts = opts;
  p.scheduler = &scheduler;
  p.times = times;
  std::error_code ec;
  if (!std::filesystem::exists(opts.bundle, ec)) fail(fmt::format("{} does not exist", opts.bundle));

  FeatureList all = features(opts.features ? std::optional<std::filesystem::path>(*opts.features) : std::nullopt,
                             opts.plate.has_value(), true);
  std::vector<std::string_view> groups;
  if (opts.stress) groups.push_back(kStressGroup);
  if (opts.claims) groups.push_back(kClaimsGroup);
  auto picked = pick_features(std::move(all), opts.only, groups);
  if (!picked) fail(picked.message());
  p.selected = std::move(*picked);
  // The names and hints a report shows speak of the plug-in's own format; the texts the suite hash
  // takes stay as they are.
  const std::string_view target = inspect::target_of(opts.bundle);
  for (auto& [id, feature] : p.selected) {
    for (Scenario& scenario : feature.scenarios) scenario.name = report::words_for(scenario.name, target);
    if (feature.hint) feature.hint = report::words_for(*feature.hint, target);
  }

  // The program is found here, so that no job has to end the run from its own thread.
  ChildSetup resolved = setup;
  if (!resolved.program) resolved.program = self_program();
  scheduler.count_check();
  std::vector<ScenarioKey> keys;
  for (const auto& [id, feature] : p.selected) {
    progress::planned(feature.scenarios.size());
    for (std::size_t index = 0; index < feature.scenarios.size(); ++index) {
      Job job = scenario_job(feature.scenarios[index], nullptr);
      job.run = [opts, id = id, index, resolved, run, alone = job.alone, share = job.share] {
        const auto start = Clock::now();
        double cpu = 0;
        Json result = spawn_one(opts, id, index, resolved, run, &cpu);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        note_scenario_time(opts, {id, index, alone, share, seconds, cpu});
        // The result waits in the scheduler until its check is reported, which in a folder of
        // hundreds of plug-ins can be most of the run: it waits as its compact text, a fraction of
        // the tree it parses to.
        return Json(json_compact(result));
      };
      p.jobs.push_back(scheduler.add(std::move(job)));
      keys.push_back({p.jobs.back(), id, index});
    }
  }
  // Hashing a large bundle takes a while: it is a job of its own, so that it never runs beside a
  // scenario that runs alone. It leads (with --jobs 1, it comes after the last scenario): with the
  // hash known, the scenarios' earlier times weigh them before any of them starts.
  Job hash_job{[bundle = opts.bundle, times, keys = std::move(keys), klass = class_key(opts), &scheduler] {
                 auto hash = identity::bundle_hash(bundle);
                 if (!hash) return Json(nullptr);
                 if (times) {
                   for (const ScenarioKey& key : keys)
                     if (auto seconds = times->seconds(*hash, klass, key.feature, key.index))
                       scheduler.reweigh(key.job, *seconds);
                 }
                 return Json(*hash);
               },
               false, 0};
  hash_job.lead = true;
  p.hash_job = scheduler.add(std::move(hash_job));
}

Planned::~Planned() = default;
Planned::Planned(Planned&&) noexcept = default;

namespace {

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) fmt::print("{}\n", line);
}

// How many of the selected features are of `group` ("" for the suite's).
std::size_t features_of(const FeatureList& selected, std::string_view group) {
  return static_cast<std::size_t>(std::count_if(selected.begin(), selected.end(),
                                                [&](const auto& entry) { return group_of(entry.second) == group; }));
}

// The first group of a run of no suite feature, whose header opens it; "" when the suite's does.
std::string_view opening_group(const FeatureList& selected) {
  if (selected.empty() || features_of(selected, "") > 0) return {};
  return group_of(selected.front().second);
}

// What a check gathers from its scenarios, feature by feature, for its summary and its journal.
struct Tally {
  // The run lasts from its first child's start to its last child's end: the checks of a folder share
  // the scheduler, and one may have run while another was being reported.
  std::optional<Clock::time_point> first_start, last_end;
  double own_seconds = 0;  // the sum of its scenarios' times
  report::VerdictCount suite;  // the suite's scenarios
  // Each group's own count, in the order the groups run (report::kGroups).
  std::array<GroupCount, report::kGroups.size()> groups;
  GroupCount& group(std::string_view name) {
    const auto at = std::find(report::kGroups.begin(), report::kGroups.end(), name);
    return groups[static_cast<std::size_t>(at - report::kGroups.begin())];
  }
  Json class_info = nullptr;
  std::string later_class;  // the class's id when it is not the bundle's first
  Json features = Json::array();
  std::vector<report::Advice> advices;
};

// One feature's scenarios as they ended.
struct FeatureRun {
  Json scenarios = Json::array();
  std::vector<report::Problem> problems;  // the failed scenarios'
  std::vector<report::Problem> warnings;  // the warned scenarios'
  std::string pass_note;       // the last passing scenario's closing evidence
  std::string not_applicable;  // the last scenario's reason that could not apply
  report::VerdictCount count;  // its scenarios' verdicts
  report::Verdict verdict() const { return report::feature_verdict(count); }
};

bool answered_ok(const Json& result) {
  return result.contains("ok") && result["ok"].is_boolean() && result["ok"].get<bool>();
}

// The evidence of the last passing step of a passing scenario.
std::string pass_note_of(const Json& cues) {
  for (auto it = cues.rbegin(); it != cues.rend(); ++it) {
    if (it->is_object() && it->contains("ok") && (*it)["ok"] == true) {
      if ((*it).contains("evidence") && (*it)["evidence"].is_string()) return (*it)["evidence"];
      break;
    }
  }
  return "";
}

// Why a scenario failed: its child's death, else its first failed step. A failed scenario always
// shows why, even when its answer named no failing step. A warned scenario's is its first warned
// step (`warned`).
report::Problem problem_of(const Scenario& scenario, const Json& result, const Json& cues, bool warned = false) {
  if (result.contains("died") && result["died"].is_string()) return {scenario.name, "", result["died"].get<std::string>()};
  for (const Json& cue : cues) {
    const bool found = warned ? report::verdict_of(cue) == report::Verdict::warning
                              : cue.is_object() && cue.contains("ok") && cue["ok"] == false;
    if (found) {
      auto text_of = [&](const char* key) {
        return cue.contains(key) && cue[key].is_string() ? cue[key].get<std::string>() : std::string();
      };
      return {scenario.name, fmt::format("{} {}", text_of("kw"), text_of("text")), text_of("evidence")};
    }
  }
  return {scenario.name, "", "the test process answered without naming a failed step"};
}

// With --strict a warning fails: its warned steps become failed ones.
void warnings_fail(Json& cues) {
  for (Json& cue : cues) {
    if (report::verdict_of(cue) != report::Verdict::warning) continue;
    cue["ok"] = false;
    cue.erase("verdict");
  }
}

// Takes one scenario's result into its feature's run and the check's tally.
void take_scenario(const Scenario& scenario, const Ran& ran, std::string_view group, bool strict, FeatureRun& feature,
                   Tally& tally) {
  if (!tally.first_start || ran.started < *tally.first_start) tally.first_start = ran.started;
  if (!tally.last_end || ran.ended > *tally.last_end) tally.last_end = ran.ended;
  const double took = std::chrono::duration<double>(ran.ended - ran.started).count();
  tally.own_seconds += took;

  const Json result = ran.result.is_string() ? Json::parse(ran.result.get_ref<const std::string&>(), nullptr, false)
                                             : ran.result;
  Json cues = result.contains("cues") && result["cues"].is_array() ? result["cues"] : Json::array();
  if (strict) warnings_fail(cues);
  const report::Verdict verdict = answered_ok(result) ? report::scenario_verdict(cues) : report::Verdict::fail;
  if (tally.class_info.is_null() && result.contains("class") && !result["class"].is_null()) {
    tally.class_info = result["class"];
    tally.later_class = later_class_of(result);
  }
  const bool has_died = result.contains("died") && result["died"].is_string();

  (group.empty() ? tally.suite : tally.group(group).count).add(verdict);
  feature.count.add(verdict);
  std::string reason;
  switch (verdict) {
    case report::Verdict::pass: feature.pass_note = pass_note_of(cues); break;
    case report::Verdict::fail: feature.problems.push_back(problem_of(scenario, result, cues)); break;
    case report::Verdict::warning: feature.warnings.push_back(problem_of(scenario, result, cues, true)); break;
    case report::Verdict::not_applicable:
      reason = report::not_applicable_reason(cues);
      feature.not_applicable = reason;
      break;
  }
  Json entry{{"scenario", scenario.name},
             {"seconds", round_half_away(took, 2)},
             {"cues", std::move(cues)},
             {"died", has_died ? result["died"] : Json(nullptr)}};
  report::mark_verdict(entry, verdict);
  if (verdict == report::Verdict::not_applicable) entry["reason"] = reason;
  feature.scenarios.push_back(std::move(entry));
}

void print_check_header(const Opts& opts, const FeatureList& selected) {
  const progress::Pause quiet;
  fmt::print("korvel check {}\n", shown_name(opts.bundle));
  // A run of a group's features only has no tier 1 part to head: its header is the first group's.
  const std::string_view target = inspect::target_of(opts.bundle);
  const std::string_view opening = opening_group(selected);
  const std::string header = !opening.empty()
                                 ? report::group_only_header(opening, features_of(selected, opening), target, kReference)
                                 : report::header(opts.plate.has_value(), features_of(selected, ""), target, kReference);
  fmt::print("{}{}\n", header, opts.strict ? report::kStrictWords : "");
  print_lines(profile_lines(opts));
  fmt::print("\n");
  std::fflush(stdout);
}

void print_feature(const std::string& name, const Feature& feature, const FeatureRun& run) {
  const progress::Pause quiet;
  const std::size_t n = feature.scenarios.size();
  switch (run.verdict()) {
    case report::Verdict::fail:
      print_lines(report::fail_lines(name, n, run.problems));
      print_lines(report::warned_lines(run.warnings));
      break;
    case report::Verdict::warning: print_lines(report::warn_lines(name, n, run.warnings)); break;
    case report::Verdict::not_applicable: fmt::print("{}\n", report::not_applicable_line(name, n, run.not_applicable)); break;
    case report::Verdict::pass: fmt::print("{}\n", report::pass_line(name, n, run.pass_note)); break;
  }
  if (auto warning = report::realtime_line(run.scenarios)) fmt::print("{}\n", *warning);
  if (auto warning = report::callbacks_line(run.scenarios)) fmt::print("{}\n", *warning);
  for (const std::string& line : report::note_lines(run.scenarios)) fmt::print("{}\n", line);
  std::fflush(stdout);
}

void print_summary(const Tally& tally, double seconds, const signature::Signature& sig) {
  const progress::Pause quiet;
  fmt::print("\n");
  fmt::print("{}\n", report::run_summary(tally.suite, num_text(seconds)));
  for (std::size_t g = 0; g < report::kGroups.size(); ++g)
    if (tally.groups[g].features > 0) fmt::print("{}\n", report::group_summary(report::kGroups[g], tally.groups[g].count));
  print_lines(report::advice_lines(tally.advices));
  fmt::print("signature: {}\n", signature::describe(sig));
  std::fflush(stdout);
}

// A check whose scenarios ran beside other checks' (a folder, --class all) states its own time, not
// the span it shared with them.
double check_seconds(const Tally& tally, const Scheduler& scheduler) {
  const bool beside_others = scheduler.checks() > 1 && scheduler.width() > 1;
  const double span =
      tally.first_start ? std::chrono::duration<double>(*tally.last_end - *tally.first_start).count() : 0.0;
  return round_half_away(beside_others ? tally.own_seconds : span, 1);
}

Json journal_of(const Opts& opts, Tally&& tally, double seconds, const signature::Signature& sig,
                const Json& bundle_hash) {
  report::JournalRun run;
  run.bundle = opts.bundle;
  run.target = inspect::target_of(opts.bundle);
  run.bundle_hash = bundle_hash.is_string() ? bundle_hash.get<std::string>() : "";
  run.class_info = tally.class_info;
  run.count = tally.suite;
  run.strict = opts.strict;
  run.features = std::move(tally.features);
  run.injected = opts.inject;
  run.profile = profile_json(opts);
  run.seconds = seconds;
  run.signature = signature::json(sig);
  run.custom_features = opts.features.has_value();
  run.suite_hash = builtin_suite_hash(opts.plate.has_value());
  for (std::size_t g = 0; g < report::kGroups.size(); ++g)
    if (tally.groups[g].features > 0) run.groups[std::string(report::kGroups[g])] = group_json(report::kGroups[g], tally.groups[g]);
  run.later_class = tally.later_class;
  return report::journal(run, std::chrono::system_clock::now());
}

}  // namespace

CheckOutcome Planned::finish(const FeatureDone& done) {
  const Opts& opts = plan_->opts;
  Scheduler& scheduler = *plan_->scheduler;
  const bool console = !opts.film;
  if (console) print_check_header(opts, plan_->selected);

  Tally tally;
  std::size_t job = 0;
  for (const auto& [id, feature] : plan_->selected) {
    const std::string_view group = group_of(feature);
    // Each group's features open with its line, unless its header opened the run.
    if (!group.empty() && tally.group(group).features++ == 0 && console && group != opening_group(plan_->selected)) {
      const progress::Pause quiet;
      fmt::print("{}\n", report::group_header(group, features_of(plan_->selected, group)));
    }
    FeatureRun run;
    for (const Scenario& scenario : feature.scenarios)
      take_scenario(scenario, scheduler.wait(plan_->jobs[job++]), group, opts.strict, run, tally);

    const std::string name = report::lowercase(feature.name);
    if (console) print_feature(name, feature, run);
    const report::Verdict verdict = run.verdict();
    if (verdict == report::Verdict::fail || verdict == report::Verdict::warning)
      tally.advices.push_back({name, feature.hint, feature.docs});
    Json entry{{"feature", feature.name}, {"scenarios", std::move(run.scenarios)}, {"slug", id}};
    report::mark_verdict(entry, verdict);
    if (!group.empty()) entry["group"] = std::string(group);
    if (done) done(entry);
    tally.features.push_back(std::move(entry));
  }

  const double seconds = check_seconds(tally, scheduler);
  const signature::Signature sig = signature::read(opts.bundle);
  if (console) print_summary(tally, seconds, sig);
  // A group's failures count for the exit status: it runs only when asked for. Warnings and
  // scenarios that could not apply never do (with --strict, warnings are failures by now).
  std::size_t failed = tally.suite.failed;
  for (const GroupCount& g : tally.groups) failed += g.count.failed;
  const Json& hash = scheduler.wait(plan_->hash_job).result;
  if (plan_->times && hash.is_string()) {
    // What each scenario took this time, for the next run's order.
    std::size_t at = 0;
    for (const auto& [id, feature] : plan_->selected)
      for (std::size_t index = 0; index < feature.scenarios.size(); ++index) {
        const Ran& ran = scheduler.wait(plan_->jobs[at++]);
        plan_->times->note(hash.get<std::string>(), class_key(opts), id, index,
                           std::chrono::duration<double>(ran.ended - ran.started).count());
      }
  }
  return CheckOutcome{journal_of(opts, std::move(tally), seconds, sig, hash), failed};
}

CheckOutcome check(const Opts& opts, const ChildSetup& setup, const FeatureDone& done, const AloneWatch& alone) {
  const RunScratch scratch;
  ChildSetup shared = setup;
  if (shared.scratch.empty()) shared.scratch = scratch.path();
  Scheduler scheduler(jobs_of(opts), static_cast<bool>(done));
  if (alone) scheduler.watch_alone(alone);
  // The filming pass's children take their pictures, and an injected fault changes what a scenario
  // does: neither run says how long the plain check takes.
  TimeCache times(opts.film || opts.inject ? std::filesystem::path() : setup.times_file.value_or(TimeCache::default_file()));
  Planned planned(opts, scheduler, shared, 0, &times);
  scheduler.start();
  CheckOutcome outcome = planned.finish(done);
  (void)times.save();
  return outcome;
}

}  // namespace check_detail

unsigned jobs_of(const Opts& opts) {
  if (opts.shots && !opts.own_pixels) return 1;
  if (opts.jobs) return *opts.jobs;
  return platform::usable_cores();
}

CheckOutcome check(const Opts& opts) { return check_detail::check(opts, {}); }

CheckOutcome check(const Opts& opts, const FeatureDone& done, const AloneWatch& alone) {
  return check_detail::check(opts, {}, done, alone);
}

std::filesystem::path self_program() {
  std::error_code ec;
  std::filesystem::path self = platform::self_executable(ec);
  if (self.empty()) fail(fmt::format("cannot find myself: {}", ec ? ec.message() : "no path"));
  return self;
}

}  // namespace korvel
