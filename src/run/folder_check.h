// `korvel check` of several bundles or classes: a folder (every bundle found in it), `--class all`
// (every audio class of the bundle), or both (every class of every bundle). Each is checked in turn
// with its own console report, then one verdict over all of them and the aggregate journal.
#pragma once

#include <filesystem>
#include <vector>

#include "report/aggregate.h"
#include "run/opts.h"

namespace korvel {

struct ManyOutcome {
  report::KeptAggregate aggregate;  // the aggregate journal, one journal per bundle (or per class) in "reports"
  int status = 0;  // 1 when any bundle (or class) had a failed scenario, else 0
};

// Checks `bundles` (as discovery lists them) one after another. --video and --plate are refused
// before anything runs.
ManyOutcome check_folder(const Opts& opts, const std::vector<std::filesystem::path>& bundles);

// `--class all`: every audio class of every bundle, each exactly as `--class <its id>` would check
// it. A bundle whose classes cannot be listed (it does not load, it lists none) is checked once
// without --class, so that its report says why.
ManyOutcome check_every_class(const Opts& opts, const std::vector<std::filesystem::path>& bundles);

// True when --class asks for every class.
bool every_class(const Opts& opts);

}  // namespace korvel
