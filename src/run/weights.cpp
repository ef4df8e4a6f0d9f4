#include "run/weights.h"

#include <utility>

#include "rig/step_table.h"

namespace korvel {

bool runs_alone(const Scenario& scenario) {
  for (const Step& step : scenario.steps)
    if (steps::alone(step.text)) return true;
  return false;
}

double core_share(const Scenario& scenario) {
  double longest = -1, share = 1;
  for (const Step& step : scenario.steps) {
    const double seconds = steps::expected_seconds(step.text);
    const double part = steps::share(step.text);
    if (seconds > longest || (seconds == longest && part > share)) {
      longest = seconds;
      share = part;
    }
  }
  return share;
}

Job scenario_job(const Scenario& scenario, std::function<Json()> run) {
  double weight = 0;
  for (const Step& step : scenario.steps) weight += steps::expected_seconds(step.text);
  return Job{std::move(run), runs_alone(scenario), weight, core_share(scenario)};
}

}  // namespace korvel
