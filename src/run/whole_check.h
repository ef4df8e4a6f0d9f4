// `check` of what the command line names: one bundle, with its filming pass when --video asks; a
// folder of bundles, or one shard of it; --class all. Bad input ends the program through `fail`
// before any child starts ("no .vst3 bundles in {}", and the messages of the checks it calls).
#pragma once

#include "common/json.h"
#include "run/opts.h"

namespace korvel {

struct Checked {
  Json journal;    // the check's journal, or the aggregate journal of several
  int status = 0;  // 1 when any scenario failed, else 0
};

// Runs the check with its console report and progress; the caller writes what it returns.
Checked check_named(const Opts& opts);

}  // namespace korvel
