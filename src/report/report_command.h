// `korvel report`: turns a journal into the HTML page, and on request the report JSON and the badge;
// with --out-dir, the page, report JSON and badge of every check of a run and the run's overview.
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
  std::optional<std::string> out;  // none: "report.html"
  std::optional<std::string> json;
  std::optional<std::string> badge;
  bool tested = false;
  std::optional<std::string> bundle;
  std::optional<std::string> class_id;  // --class: a class id or a class name, in any letter case
  std::optional<std::string> out_dir;
};

// Reads the arguments: "{} needs a value", "unknown option {}", the missing-journal message, or
// --out-dir given with an option that names one check or one file.
Result<ReportArgs> parse_report_args(const std::vector<std::string>& args);

// The journal to report: the journal itself, or for a folder run's journal the report of the bundle
// `bundle` names (with or without its ".vst3" ending) and the class `class_id` names. A bundle
// checked class by class needs --class; a class found in several bundles needs --bundle. `path`
// names the journal in messages.
Result<Json> pick_journal(const Json& journal, const std::string& path, const std::optional<std::string>& bundle,
                          const std::optional<std::string>& class_id = std::nullopt);

// Runs the command: writes the page (and the report JSON and badge when asked), or with --out-dir
// every check's files and the overview, and returns the exit status: 0, or 1 when an asked-for
// badge is refused. Bad input ends the program through `fail`.
int report_cmd(const std::vector<std::string>& args, const HintMap& hints);

}  // namespace korvel::reportgen
