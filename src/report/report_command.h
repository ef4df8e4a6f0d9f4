// `korvel report`: turns a journal into the HTML page, and on request the report JSON and the badge.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "report/reportgen.h"

namespace korvel::reportgen {

// The arguments after `report`.
struct ReportArgs {
  std::string journal;  // empty when none was given
  std::string out = "report.html";
  std::optional<std::string> json;
  std::optional<std::string> badge;
  bool tested = false;
  std::optional<std::string> bundle;
};

// Reads the arguments: "{} needs a value", "unknown option {}", or the missing-journal message.
Result<ReportArgs> parse_report_args(const std::vector<std::string>& args);

// The journal to report: the journal itself, or for a folder run's journal the report of the bundle
// `bundle` names (with or without its ".vst3" ending). `path` names the journal in messages.
Result<Json> pick_journal(const Json& journal, const std::string& path, const std::optional<std::string>& bundle);

// Runs the command: writes the page (and the report JSON and badge when asked) and returns the exit
// status: 0, or 1 when the badge is refused. Bad input ends the program through `fail`.
int report_cmd(const std::vector<std::string>& args, const HintMap& hints);

}  // namespace korvel::reportgen
