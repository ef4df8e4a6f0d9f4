// The JUnit XML report of a check (`--junit <file>`), the test-report format CI servers read: one
// "testsuites" root, one "testsuite" per feature (per bundle and class as well when the journal is
// an aggregate), one "testcase" per scenario with its time; a failed scenario carries a "failure"
// (the failed step and its evidence as the message, every step of the scenario as the text), a dead
// one an "error" with its death message.
#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace korvel::report {

// The document, from a journal or an aggregate journal.
std::string junit_xml(const Json& journal);

// Writes it to `path` whole or not at all; failure is "{path}: {system error}".
Status write_junit(const std::filesystem::path& path, const Json& journal);

}  // namespace korvel::report
