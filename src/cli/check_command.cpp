#include "cli/check_command.h"

#include <fmt/format.h>

#include "cli/ci_report.h"
#include "common/fail.h"
#include "common/files.h"
#include "run/whole_check.h"

namespace korvel {

int check_command(const ParsedArgs& parsed) {
  const Opts& opts = parsed.opts;
  check_ci_targets(opts);
  const Checked checked = check_named(opts);
  if (opts.json) {
    const Status written =
        checked.many ? checked.many->write(*opts.json) : write_json_atomic(*opts.json, checked.journal, false);
    if (!written) fail(written.message());
    fmt::print("journal: {}\n", *opts.json);
  }
  // The aggregate of a folder is made whole only for the reports that read it so.
  if (wants_ci_reports(opts)) write_ci_reports(opts, checked.many ? checked.many->whole() : checked.journal);
  return checked.status;
}

}  // namespace korvel
