#include "report/github.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "report/ci_runs.h"

namespace korvel::report {

namespace {

std::string title_of(const CiRun& run, const CiFeature& feature, const CiScenario& s) {
  return run.label.empty() ? fmt::format("{}: {}", feature.name, s.name)
                           : fmt::format("{}: {}: {}", run.label, feature.name, s.name);
}

// The failed scenarios of a check, in run order, as (title, failure message); with `warned`, the
// warned ones, as (title, warning).
std::vector<std::pair<std::string, std::string>> failures(const CiCheck& check, bool warned = false) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const CiRun& run : check.runs)
    for (const CiFeature& feature : run.features)
      for (const CiScenario& s : feature.scenarios) {
        if (warned && s.verdict == Verdict::warning) out.emplace_back(title_of(run, feature, s), s.warning);
        if (!warned && !s.ok) out.emplace_back(title_of(run, feature, s), failure_message(s));
      }
  return out;
}

}  // namespace

std::string github_message(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string github_property(std::string_view text) {
  std::string out;
  for (char c : github_message(text)) {
    if (c == ':') out += "%3A";
    else if (c == ',') out += "%2C";
    else out += c;
  }
  return out;
}

std::string markdown_cell(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') out += "\\|";
    else if (c == '\\') out += "\\\\";
    else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "<br>";
    } else if (c == '\n') out += "<br>";
    else out += c;
  }
  return out;
}

std::string github_annotations(const Json& journal) {
  std::string out;
  for (const auto& [title, message] : failures(ci_check(journal)))
    out += fmt::format("::error title={}::{}\n", github_property(title), github_message(message));
  for (const auto& [title, message] : failures(ci_check(journal), true))
    out += fmt::format("::warning title={}::{}\n", github_property(title), github_message(message));
  return out;
}

std::string github_summary(const Json& journal) {
  const CiCheck check = ci_check(journal);
  const bool several = !check.runs.empty() && !check.runs.front().label.empty();  // an aggregate
  std::string out = fmt::format("## korvel check: {}\n\n{}\n\n", check.count.failed > 0 ? "failed" : "passed",
                                markdown_cell(verdict_line(check)));
  out += several ? "| Bundle · class | Feature | Result | Scenarios | Seconds | Measure |\n|---|---|---|---|---:|---|\n"
                 : "| Feature | Result | Scenarios | Seconds | Measure |\n|---|---|---|---:|---|\n";
  for (const CiRun& run : check.runs) {
    for (const CiFeature& feature : run.features) {
      VerdictCount count;
      double seconds = 0;
      std::string reason;
      for (const CiScenario& s : feature.scenarios) {
        count.add(s.verdict);
        seconds += s.seconds;
        if (s.verdict == Verdict::not_applicable) reason = s.reason;
      }
      const Verdict verdict = feature_verdict(count);
      const std::string measure =
          verdict == Verdict::fail      ? fmt::format("{} of {} scenarios failed", count.failed, count.total())
          : verdict == Verdict::warning ? fmt::format("{} of {} scenarios warned", count.warnings, count.total())
          : verdict == Verdict::not_applicable ? reason
                                               : feature.pass_note;
      const char* word = verdict == Verdict::fail      ? "FAIL"
                         : verdict == Verdict::warning ? "warn"
                         : verdict == Verdict::pass    ? "pass"
                                                       : "n/a";
      if (several) out += fmt::format("| {} ", markdown_cell(run.label));
      out += fmt::format("| {} | {} | {}/{} | {} | {} |\n", markdown_cell(feature.name), word,
                         feature.scenarios.size() - count.failed, feature.scenarios.size(),
                         num_text(round_half_away(seconds, 2)), markdown_cell(measure));
    }
  }
  if (check.count.failed > 0) {
    out += "\n### Failed steps\n\n";
    for (const auto& [title, message] : failures(check))
      out += fmt::format("- **{}**: {}\n", markdown_cell(title), markdown_cell(message));
  }
  if (check.count.warnings > 0) {
    out += "\n### Warnings\n\n";
    for (const auto& [title, message] : failures(check, true))
      out += fmt::format("- **{}**: {}\n", markdown_cell(title), markdown_cell(message));
  }
  return out;
}

}  // namespace korvel::report
