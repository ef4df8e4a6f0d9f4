// What each scenario child of a check cost, for measuring a run against its floor: when
// KORVEL_VERIFY_TIMES names a file, the parent appends one line of compact JSON to it per child as
// the child ends, with "bundle", "class" (the --class given, or null), "feature", "scenario" (its
// index), "alone", "share" (the part of a place it held), "seconds" (its wall time) and "cpu" (the
// processor seconds it and what it waited for used). Nothing is written without the variable, and a
// file that cannot be written is passed over.
#pragma once

#include <cstddef>
#include <string_view>

#include "run/opts.h"

namespace korvel {

struct ScenarioTime {
  std::string_view feature;
  std::size_t scenario = 0;
  bool alone = false;
  double share = 1;
  double seconds = 0;
  double cpu = 0;
};

void note_scenario_time(const Opts& opts, const ScenarioTime& time);

}  // namespace korvel
