// A check's report in GitHub Actions' own forms: one "::error" workflow command per failed scenario
// (the runner shows each as an annotation) and the Markdown step summary.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace korvel::report {

// The "::error title={feature and scenario}::{failed step and evidence}" lines, each with its line
// feed, of every failed scenario of a journal or an aggregate journal.
std::string github_annotations(const Json& journal);

// The Markdown summary: the verdict, a table of the features with their results and measures, and
// the failed steps.
std::string github_summary(const Json& journal);

// The escapes of a workflow command: a message's "%", carriage return and line feed as %25, %0D,
// %0A; a property value's ":" and "," as %3A and %2C as well.
std::string github_message(std::string_view text);
std::string github_property(std::string_view text);

// A Markdown table cell: "|" escaped, "&", "<", ">" as entities (so no text becomes markup) and
// line breaks as "<br>".
std::string markdown_cell(std::string_view text);

}  // namespace korvel::report
