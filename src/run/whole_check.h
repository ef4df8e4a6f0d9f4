// `check` of what the command line names: one plug-in, with its filming pass when --video asks; a
// folder of plug-ins, or one shard of it, each checked as its own target (--target keeps one); the
// installed plug-ins (--installed), checked as a folder; --class all. Bad input ends the program
// through `fail` before any child starts ("no .vst3 bundles in {}", and the messages of the checks it
// calls).
#pragma once

#include <optional>

#include "common/json.h"
#include "report/aggregate.h"
#include "run/opts.h"

namespace korvel {

struct Checked {
  Json journal;                               // the check's journal (null when `many` is set)
  std::optional<report::KeptAggregate> many;  // the aggregate journal of several
  int status = 0;                             // 1 when any scenario failed, else 0
};

// Ends the program through `fail` when --plate is given with a plug-in of a target other than
// vst3-linux: the plate features drive VST3 plug-ins alone.
void require_plate_target(const Opts& opts);

// Runs the check with its console report and progress; the caller writes what it returns.
Checked check_named(const Opts& opts);

}  // namespace korvel
