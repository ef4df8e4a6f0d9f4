#include "report/verdict.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace korvel::report {

namespace {

constexpr std::array<std::pair<Verdict, std::string_view>, 4> kNames = {{
    {Verdict::pass, "pass"},
    {Verdict::warning, "warning"},
    {Verdict::fail, "fail"},
    {Verdict::not_applicable, "not applicable"},
}};

bool is_true(const Json& entry, const char* key) {
  return entry.is_object() && entry.contains(key) && entry[key].is_boolean() && entry[key].get<bool>();
}

bool said(const Json& cue, Verdict verdict) {
  return cue.is_object() && cue.contains("verdict") && cue["verdict"].is_string() &&
         cue["verdict"].get<std::string>() == verdict_name(verdict);
}

}  // namespace

std::string_view verdict_name(Verdict verdict) {
  for (const auto& [v, name] : kNames)
    if (v == verdict) return name;
  return "fail";
}

std::optional<Verdict> verdict_named(std::string_view name) {
  for (const auto& [v, n] : kNames)
    if (n == name) return v;
  return std::nullopt;
}

Verdict verdict_of(const Json& entry) {
  if (!is_true(entry, "ok")) return Verdict::fail;
  if (entry.contains("verdict") && entry["verdict"].is_string()) {
    const auto named = verdict_named(entry["verdict"].get<std::string>());
    if (named && (*named == Verdict::warning || *named == Verdict::not_applicable)) return *named;
  }
  return Verdict::pass;
}

Verdict scenario_verdict(const Json& cues) {
  bool warned = false, not_applicable = false;
  for (const Json& cue : cues) {
    if (cue.is_object() && cue.contains("ok") && cue["ok"] == false) return Verdict::fail;
    warned = warned || said(cue, Verdict::warning);
    not_applicable = not_applicable || said(cue, Verdict::not_applicable);
  }
  if (warned) return Verdict::warning;
  return not_applicable ? Verdict::not_applicable : Verdict::pass;
}

std::string not_applicable_reason(const Json& cues) {
  for (const Json& cue : cues) {
    if (said(cue, Verdict::not_applicable) && cue.contains("evidence") && cue["evidence"].is_string())
      return cue["evidence"].get<std::string>();
  }
  return "";
}

void VerdictCount::add(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass: ++passed; break;
    case Verdict::warning: ++warnings; break;
    case Verdict::fail: ++failed; break;
    case Verdict::not_applicable: ++not_applicable; break;
  }
}

Verdict feature_verdict(const VerdictCount& scenarios) {
  if (scenarios.failed > 0) return Verdict::fail;
  if (scenarios.warnings > 0) return Verdict::warning;
  if (scenarios.total() > 0 && scenarios.not_applicable == scenarios.total()) return Verdict::not_applicable;
  return Verdict::pass;
}

std::string count_words(const VerdictCount& count) {
  std::string out = fmt::format("{} scenarios: {} passed", count.total(), count.passed);
  if (count.failed > 0) out += fmt::format(", {} failed", count.failed);
  if (count.warnings > 0) out += fmt::format(", {} warning{}", count.warnings, count.warnings == 1 ? "" : "s");
  if (count.not_applicable > 0) out += fmt::format(", {} not applicable", count.not_applicable);
  return out;
}

VerdictCount journal_count(const Json& journal) {
  VerdictCount count;
  const auto list = [](const Json& j, const char* key) -> const Json& {
    static const Json none = Json::array();
    return j.is_object() && j.contains(key) && j[key].is_array() ? j[key] : none;
  };
  if (journal.is_object() && journal.contains("kind")) {
    for (const Json& report : list(journal, "reports")) {
      const VerdictCount one = journal_count(report);
      count.passed += one.passed;
      count.warnings += one.warnings;
      count.failed += one.failed;
      count.not_applicable += one.not_applicable;
    }
    return count;
  }
  for (const Json& feature : list(journal, "features"))
    for (const Json& scenario : list(feature, "scenarios")) count.add(verdict_of(scenario));
  return count;
}

std::string aside_words(const VerdictCount& count) {
  std::string out;
  if (count.warnings > 0) out = fmt::format("; {} warning{}", count.warnings, count.warnings == 1 ? "" : "s");
  if (count.not_applicable > 0)
    out += fmt::format("{}{} not applicable", out.empty() ? "; " : ", ", count.not_applicable);
  return out;
}

void mark_verdict(Json& entry, Verdict verdict) {
  entry["ok"] = verdict != Verdict::fail;
  if (verdict == Verdict::warning || verdict == Verdict::not_applicable)
    entry["verdict"] = std::string(verdict_name(verdict));
  else if (entry.is_object())
    entry.erase("verdict");
}

}  // namespace korvel::report
