// The four verdicts of a scenario and of a feature, as the journal records them: "ok" says pass
// or fail as it always has, and a warning or a scenario that could not apply is "ok": true with a
// "verdict" beside it ("warning", "not applicable"), so that readers of "ok" keep working.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace korvel::report {

enum class Verdict { pass, warning, fail, not_applicable };

// "pass", "warning", "fail", "not applicable".
std::string_view verdict_name(Verdict verdict);
std::optional<Verdict> verdict_named(std::string_view name);

// A cue's, a scenario's or a feature's entry: its "verdict" when it is a warning or not
// applicable, else pass or fail by its "ok" (an entry of an older journal has only "ok").
Verdict verdict_of(const Json& entry);

// A scenario's verdict from its cues, when its child answered: a failed cue fails it, else a
// warned one warns, else one that could not apply makes it not applicable, else it passed.
Verdict scenario_verdict(const Json& cues);

// The reason of a scenario that could not apply: the evidence of its first cue that said so.
std::string not_applicable_reason(const Json& cues);

// How many scenarios of a run or a group had each verdict.
struct VerdictCount {
  std::size_t passed = 0, warnings = 0, failed = 0, not_applicable = 0;
  void add(Verdict verdict);
  std::size_t total() const { return passed + warnings + failed + not_applicable; }
};

// A feature is failed when any scenario failed, warned when any warned and none failed, not
// applicable when none applied, else passed.
Verdict feature_verdict(const VerdictCount& scenarios);

// "19 scenarios: 17 passed, 1 warning, 1 not applicable": the passed ones, then the failed, the
// warnings and those not applicable that there are.
std::string count_words(const VerdictCount& count);

// The verdicts of every scenario of a journal, or of every report of an aggregate journal.
VerdictCount journal_count(const Json& journal);

// "; 3 warnings, 1 not applicable" for the warnings and scenarios that could not apply there are;
// nothing when there are none.
std::string aside_words(const VerdictCount& count);

// Marks a journal entry ({"ok", ...}) with its verdict: "ok" true unless it failed, and "verdict"
// only for a warning or not applicable.
void mark_verdict(Json& entry, Verdict verdict);

}  // namespace korvel::report
