// What a check leaves for CI besides the console and the journal: the JUnit XML file (--junit) and,
// inside GitHub Actions (GITHUB_ACTIONS is "true"), one annotation per failed scenario on standard
// output and the Markdown summary appended to the file GITHUB_STEP_SUMMARY names. All are made from
// the journal (or the aggregate journal) the check returned.
#pragma once

#include "cli/options.h"
#include "common/json.h"

namespace korvel {

// Before anything runs: an unwritable --junit path ends the program with "{path}: {system error}".
void check_ci_targets(const Opts& opts);

// Whether the check leaves any of them: --junit is given, or it runs inside GitHub Actions.
bool wants_ci_reports(const Opts& opts);

// After the check. A --junit write error ends the program through `fail`; a step summary that cannot
// be appended is said on standard error and changes nothing else.
void write_ci_reports(const Opts& opts, const Json& journal);

}  // namespace korvel
