// How a scenario child weighs on the scheduler, read from its steps' columns in the step table: whether
// it runs alone, how long it looks, and what part of a core it holds.
#pragma once

#include "features/gherkin.h"
#include "run/scheduler.h"

namespace korvel {

// Whether the scenario runs alone: one of its steps reads a time or a render's cost, or starts a copy
// of the host app.
bool runs_alone(const Scenario& scenario);

// The part of a core the scenario holds: that of its longest step (by the steps' rough lengths; of
// equally long ones, the largest part). A scenario that mostly opens and closes its editor, or drives
// the host app, holds an eighth; one that renders holds a whole core; one with no step, a whole core.
double core_share(const Scenario& scenario);

// The scheduler's job for the scenario, running `run`: alone, weight (the sum of its steps' rough
// lengths) and share from its steps.
Job scenario_job(const Scenario& scenario, std::function<Json()> run);

}  // namespace korvel
