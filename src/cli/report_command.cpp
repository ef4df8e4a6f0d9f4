#include "cli/report_command.h"

#include "features/gherkin.h"
#include "report/report_command.h"
#include "run/suite.h"

namespace korvel {

reportgen::HintMap builtin_hints() {
  reportgen::HintMap hints;
  for (const auto suite : {builtin_suite(), plate_suite()}) {
    for (const SuiteEntry& entry : suite) {
      auto feature = gherkin::parse(entry.text);
      if (!feature) continue;  // the built-in texts parse; a test of the suite keeps it so
      hints[std::string(entry.id)] = {feature->hint, feature->docs};
    }
  }
  return hints;
}

int report_command(const std::vector<std::string>& args) { return reportgen::report_cmd(args, builtin_hints()); }

}  // namespace korvel
