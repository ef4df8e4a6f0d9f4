// Feeds arbitrary text to the feature parser, and every step it yields to the step matcher and the
// number reader, checking what a parsed feature always holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/gherkin.h"
#include "features/steps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto feature = korvel::gherkin::parse(text);
  if (!feature) {
    if (feature.message().empty()) std::abort();
    return 0;
  }
  if (feature->scenarios.empty()) std::abort();
  for (const auto& scenario : feature->scenarios) {
    if (scenario.steps.empty()) std::abort();
    for (const auto& step : scenario.steps) {
      if (step.line == 0 || step.line > size || step.text.empty()) std::abort();
      if (auto match = korvel::steps::find(step.text)) {
        for (std::size_t i = 0; i <= match->captures.size(); ++i) (void)korvel::steps::num(match->captures, i);
      }
    }
  }
  return 0;
}
