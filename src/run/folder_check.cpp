#include "run/folder_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/fail.h"
#include "common/files.h"
#include "common/text.h"
#include "host/format.h"
#include "report/aggregate.h"
#include "report/journal.h"
#include "run/check.h"
#include "run/class_list.h"
#include "run/progress.h"
#include "run/scratch.h"
#include "run/shared_ids.h"

namespace korvel {

namespace {

struct Run {
  Opts opts;             // with its bundle and class
  std::string heading;   // printed before its report when not empty
  Json class_info;       // the class checked, as listed (null when not known)
  bool first_class = true;  // the bundle's first audio class (or the bundle checked without --class)
};

// Checks each of `runs` in turn and prints the verdict over them in `unit` ("bundles" or "classes").
ManyOutcome check_each(const Opts& opts, const std::vector<Run>& runs, std::string_view unit, bool by_class) {
  const auto start = std::chrono::steady_clock::now();
  // Every run's children share one scheduler, so one bundle's scenarios fill the cores another
  // leaves idle; the reports are still printed one run after another, in order.
  // The classes of one bundle share its format validator's run through the run's scratch place.
  const RunScratch scratch;
  // A folder's plug-ins that share an id fail their format validator for it.
  std::vector<std::string> bundle_list;
  for (const Run& run : runs) {
    if (std::find(bundle_list.begin(), bundle_list.end(), run.opts.bundle) == bundle_list.end())
      bundle_list.push_back(run.opts.bundle);
  }
  keep_shared_ids(scratch.path(), opts.bundle, bundle_list, jobs_of(opts));
  Scheduler scheduler(jobs_of(opts));
  check_detail::ChildSetup setup;
  setup.scratch = scratch.path();
  // What each scenario took when it last ran decides which start first (an injected fault changes
  // what they take, so such a run neither reads nor writes the cache).
  TimeCache times(opts.inject ? std::filesystem::path() : TimeCache::default_file());
  std::vector<Planned> planned;
  planned.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) planned.emplace_back(runs[i].opts, scheduler, setup, i, &times);
  scheduler.start();

  // Each report is kept as compact text once it is printed, so a folder of hundreds of plug-ins is held
  // at the size of its journal's text; its verdict counts are taken before.
  report::KeptAggregate kept;
  report::VerdictCount count;
  std::size_t failed_runs = 0;
  std::set<std::string> bundles, failed_bundles;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    {
      const progress::Pause quiet;
      if (i > 0) fmt::print("\n");
      if (!runs[i].heading.empty()) fmt::print("{}\n", runs[i].heading);
    }
    CheckOutcome outcome = planned[i].finish();
    // A run whose scenarios never loaded the plug-in (the format validator alone, say) names no
    // class; the one it was asked to check is known from the listing.
    report::name_class(outcome.journal, runs[i].class_info, runs[i].first_class);
    // Each class of a bundle is a run of its own, with its own run id (and so its own report).
    if (!runs[i].heading.empty() && outcome.journal.is_object() && outcome.journal["run_id"].is_string())
      fmt::print("run id: {}\n", outcome.journal["run_id"].get<std::string>());
    bundles.insert(runs[i].opts.bundle);
    if (outcome.failed > 0) {
      ++failed_runs;
      failed_bundles.insert(runs[i].opts.bundle);
    }
    const report::VerdictCount one = report::journal_count(outcome.journal);
    count.warnings += one.warnings;
    count.not_applicable += one.not_applicable;
    kept.add(std::move(outcome.journal));
  }
  (void)times.save();

  const progress::Pause quiet;
  fmt::print("\n");
  const double seconds =
      round_half_away(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1);
  const std::string aside = report::aside_words(count);
  if (failed_runs > 0)
    fmt::print("{} of {} {} failed, in {} s{}.\n", failed_runs, runs.size(), unit, num_text(seconds), aside);
  else
    fmt::print("all {} {} passed, in {} s{}.\n", runs.size(), unit, num_text(seconds), aside);
  std::fflush(stdout);

  ManyOutcome outcome;
  Json& head = kept.finish(failed_bundles.size(), seconds, opts.target.value_or(host::targets_text()));
  if (by_class) {
    // One report per class: the bundle counts stay counts of bundles, the classes are counted apart.
    head["bundles"] = bundles.size();
    head["classes"] = runs.size();
    head["failed_classes"] = failed_runs;
  }
  outcome.aggregate = std::move(kept);
  outcome.status = failed_runs > 0 ? 1 : 0;
  return outcome;
}

}  // namespace

bool every_class(const Opts& opts) { return opts.class_id && *opts.class_id == "all"; }

ManyOutcome check_folder(const Opts& opts, const std::vector<std::filesystem::path>& bundles) {
  if (opts.video || opts.plate) fail("--video and --plate go with one bundle, not a folder");
  std::vector<Run> runs;
  for (const auto& bundle : bundles) {
    Opts one = opts;
    one.bundle = bundle.string();
    runs.push_back({std::move(one), "", nullptr, true});
  }
  return check_each(opts, runs, "bundles", false);
}

ManyOutcome check_every_class(const Opts& opts, const std::vector<std::filesystem::path>& bundles) {
  if (opts.video || opts.plate) fail("--video and --plate go with one class, not --class all");
  std::vector<Run> runs;
  for (const auto& bundle : bundles) {
    Opts one = opts;
    one.bundle = bundle.string();
    one.class_id.reset();
    auto classes = audio_classes(one.bundle);
    if (!classes || classes->empty()) {
      // The check without --class says why: the bundle does not load, or it has no audio class.
      runs.push_back({std::move(one), "", nullptr, true});
      continue;
    }
    for (std::size_t i = 0; i < classes->size(); ++i) {
      const AudioClass& c = (*classes)[i];
      Opts each = one;
      each.class_id = c.id;
      // The reports of one bundle's classes all begin alike; this line tells them apart.
      runs.push_back({std::move(each), fmt::format("class {} of {}: {} ({})", i + 1, classes->size(), c.id, c.name),
                      class_json(c), i == 0});
    }
  }
  return check_each(opts, runs, "classes", true);
}

}  // namespace korvel
