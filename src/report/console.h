// The console report of a check: the header, one line per passed feature, the lines of a failed
// feature and the advice of the failed features. Plain text only; the check prints each line
// followed by a line feed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "report/verdict.h"

namespace korvel::report {

// One failed scenario.
struct Problem {
  std::string scenario;  // the scenario's name
  std::string step;      // "{keyword} {text}" of the failing step; empty when the test process died
  std::string message;   // the step's evidence, or the death message
};

// The advice of one failed feature.
struct Advice {
  std::string name;  // the feature's name in lowercase
  std::optional<std::string> hint;
  std::optional<std::string> docs;
};

// "tier 1 · 10 tests · vst3 on linux (reference: Linux, x86-64)": every "-" of the target reads " on ".
std::string header(bool plate, std::size_t features, std::string_view target, std::string_view reference);
// The header of a run of one group's features only: "stress · 7 tests · vst3 on linux (reference: ...)".
std::string group_only_header(std::string_view group, std::size_t features, std::string_view target,
                              std::string_view reference);

// A verdict's word in the feature's column: "pass", "warn", "FAIL" or "n/a".
std::string_view verdict_word(Verdict verdict);

// What --strict adds to the header line.
inline constexpr std::string_view kStrictWords = " \u00b7 strict: warnings fail";

// "  pass  {name:<26}{detail}", the detail being the note, or "{n} scenarios · {note}" for more than one.
std::string pass_line(std::string_view name, std::size_t scenarios, std::string_view note);

// A feature none of whose scenarios could apply: "  n/a   {name:<26}{reason}", the reason after
// "{n} scenarios · " for more than one.
std::string not_applicable_line(std::string_view name, std::size_t scenarios, std::string_view reason);

// The FAIL line, then per problem its scenario, its step (when there is one) and "-> {message}".
std::vector<std::string> fail_lines(std::string_view name, std::size_t scenarios,
                                    const std::vector<Problem>& problems);

// A warned feature: "  warn  {name:<26}{w} of {n} scenarios warned", then its warnings as the FAIL
// lines show problems.
std::vector<std::string> warn_lines(std::string_view name, std::size_t scenarios, const std::vector<Problem>& warnings);
// The warnings of a failed feature, under its FAIL lines: "-> warning: {message}".
std::vector<std::string> warned_lines(const std::vector<Problem>& warnings);

// The warning under a feature whose renders made calls a real-time thread must not make:
// "          realtime: {finding}", the finding of every "realtime" telemetry item of the
// scenarios' cues together. None when they made none. It changes no verdict.
std::optional<std::string> realtime_line(const Json& scenarios);

// The line that opens a group of features after the suite's: "\n{group} · {n} tests".
std::string group_header(std::string_view group, std::size_t features);

// The group's verdict under the suite's: "{group}: pass. {n} scenarios." or
// "{group}: {failed} of {n} scenarios failed."; with warnings or scenarios that could not apply,
// "{group}: 19 scenarios: 17 passed, 1 warning, 1 not applicable." (count_words).
std::string group_summary(std::string_view group, const VerdictCount& count);

// The suite's closing line: "local pass. {n} scenarios in {s} s." or "{failed} of {n} scenarios
// failed, in {s} s."; with warnings or scenarios that could not apply, count_words before
// ", in {s} s.", after "local pass. " when none failed.
std::string run_summary(const VerdictCount& count, std::string_view seconds);

// The warning under a feature whose plug-in called its host from the audio thread:
// "          callbacks: {finding}", the latest "callbacks" telemetry item's finding of the scenarios'
// cues. None when it made none. It changes no verdict.
std::optional<std::string> callbacks_line(const Json& scenarios);

// The lines under a feature whose steps noted facts that are no fault: "          note: {text}"
// for each note of the scenarios' cues (scenario_notes). They change no verdict.
std::vector<std::string> note_lines(const Json& scenarios);

// Per advice: its name, its hint broken into lines of at most 74 bytes, and "See docs: {docs}".
std::vector<std::string> advice_lines(const std::vector<Advice>& advices);

// The words of a text (split at any Unicode white space) set in lines of at most `width` bytes; a
// word longer than that stands alone on its line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

// The feature name as the console shows it: ASCII letters in lower case.
std::string lowercase(std::string_view name);

}  // namespace korvel::report
