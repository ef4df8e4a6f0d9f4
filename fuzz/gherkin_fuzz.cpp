// Feeds arbitrary text to the feature parser, and every step it yields to the step matcher and the
// number reader, checking what a parsed feature always holds.
#include <string_view>

#include "features/gherkin.h"
#include "fuzz.h"
#include "rig/step_table.h"

using korvel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = korvel::fuzz::text(data, size);
  const auto feature = korvel::gherkin::parse(text);
  if (!feature) {
    require(!feature.message().empty(), "a refused feature says why");
    return 0;
  }
  require(!feature->scenarios.empty(), "a feature has a scenario");
  for (const auto& scenario : feature->scenarios) {
    require(!scenario.steps.empty(), "a scenario has a step");
    for (const auto& step : scenario.steps) {
      require(step.line != 0 && step.line <= size && !step.text.empty(), "a step has its line and its text");
      if (auto match = korvel::steps::find(step.text)) {
        for (std::size_t i = 0; i <= match->captures.size(); ++i) (void)korvel::steps::num(match->captures, i);
      }
    }
  }
  return 0;
}
