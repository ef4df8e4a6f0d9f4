// What the CI reports (JUnit XML, GitHub annotations and step summary) read from a check: its
// journal, or the aggregate journal of a folder or of every class, taken apart into runs (one per
// checked bundle and class) and scenarios, with text made safe for files that other programs parse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "report/verdict.h"

namespace korvel::report {

// One scenario as the CI reports show it.
struct CiScenario {
  std::string name;
  bool ok = false;  // not failed: passed, warned or not applicable
  Verdict verdict = Verdict::fail;
  double seconds = 0;
  bool died = false;
  std::string death;     // the death message of a dead scenario
  std::string step;      // a failed scenario's failing step, "{kw} {text}"; empty when none was named
  std::string evidence;  // that step's evidence
  std::vector<std::string> steps;  // every step of the scenario, one line each, as the JUnit text shows them
  std::string warning;  // a warned scenario's "{step} -> {evidence}" of its first warned step
  std::string reason;   // why a scenario that could not apply did not
};

struct CiFeature {
  std::string name;  // as written after "Feature:"
  std::string slug;
  bool ok = true;
  std::string pass_note;  // the evidence of the last passing step, as the console's pass line shows it
  std::vector<CiScenario> scenarios;
};

// One checked bundle and class.
struct CiRun {
  std::string label;   // empty for a check of one bundle; "{bundle} · {class name}" (or "{bundle}"
                       // without a class) for each run of an aggregate
  std::string bundle;  // the bundle's file name
  std::string target;  // the target it was checked as
  std::string class_id, class_name;
  std::string run_id;
  VerdictCount count;
  double seconds = 0;
  std::vector<CiFeature> features;
};

struct CiCheck {
  std::string target;  // the journal's "target": one, or the targets of a folder joined by ", "
  std::vector<CiRun> runs;
  double seconds = 0;  // the whole check's
  VerdictCount count;
};

// A journal (one run) or an aggregate journal (its "reports"). Missing or mistyped members read as
// empty; every text is safe (below).
CiCheck ci_check(const Json& journal);

// "{step} -> {evidence}" of a failed scenario, its death message when it died, or the console's
// "the test process answered without naming a failed step".
std::string failure_message(const CiScenario& s);

// The verdict line of the console (run_summary): "local pass. {} scenarios in {} s." or "{} of {}
// scenarios failed, in {} s.", with the warnings and those not applicable counted when there are any.
std::string verdict_line(const CiCheck& check);

// Text for a file another program parses: ill-formed UTF-8 becomes U+FFFD; the C0 control
// characters other than tab, line feed and carriage return (which XML 1.0 cannot hold, not even
// escaped) become their visible control pictures (U+2400 plus the code: escape shows as U+241B);
// U+FFFE and U+FFFF, which XML cannot hold either, become U+FFFD.
std::string ci_safe(std::string_view text);

}  // namespace korvel::report
