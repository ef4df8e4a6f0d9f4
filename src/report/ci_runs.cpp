#include "report/ci_runs.h"

#include <filesystem>

#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "report/console.h"

namespace korvel::report {

namespace {

std::string text_at(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? ci_safe(j[key].get<std::string>()) : std::string();
}

double number_at(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_number() ? j[key].get<double>() : 0.0;
}

bool true_at(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}

const Json& array_at(const Json& j, const char* key) {
  static const Json empty = Json::array();
  return j.is_object() && j.contains(key) && j[key].is_array() ? j[key] : empty;
}

std::string step_line(const Json& cue) {
  const std::string step = fmt::format("{} {}", text_at(cue, "kw"), text_at(cue, "text"));
  if (!cue.is_object() || !cue.contains("ok") || !cue["ok"].is_boolean()) return fmt::format("{:<8} {}", "not run", step);
  const std::string evidence = text_at(cue, "evidence");
  const Verdict verdict = verdict_of(cue);
  const char* word = verdict == Verdict::fail      ? "FAILED"
                     : verdict == Verdict::warning ? "warning"
                     : verdict == Verdict::pass    ? "passed"
                                                   : "n/a";
  return fmt::format("{:<8} {}{}", word, step, evidence.empty() ? "" : " -> " + evidence);
}

CiScenario scenario_of(const Json& j) {
  CiScenario s;
  s.name = text_at(j, "scenario");
  s.ok = true_at(j, "ok");
  s.verdict = verdict_of(j);
  s.reason = text_at(j, "reason");
  s.seconds = number_at(j, "seconds");
  s.died = j.is_object() && j.contains("died") && j["died"].is_string();
  s.death = text_at(j, "died");
  for (const Json& cue : array_at(j, "cues")) {
    s.steps.push_back(step_line(cue));
    if (s.step.empty() && cue.is_object() && cue.contains("ok") && cue["ok"] == false) {
      s.step = fmt::format("{} {}", text_at(cue, "kw"), text_at(cue, "text"));
      s.evidence = text_at(cue, "evidence");
    }
    if (s.warning.empty() && s.verdict == Verdict::warning && verdict_of(cue) == Verdict::warning)
      s.warning = fmt::format("{} {} -> {}", text_at(cue, "kw"), text_at(cue, "text"), text_at(cue, "evidence"));
  }
  return s;
}

CiRun run_of(const Json& journal, bool several) {
  CiRun run;
  std::filesystem::path bundle(text_at(journal, "bundle"));
  if (!bundle.has_filename()) bundle = bundle.parent_path();
  run.bundle = bundle.filename().string();
  const Json& cls = journal.is_object() && journal.contains("class") ? journal["class"] : Json();
  run.class_id = text_at(cls, "id");
  run.class_name = text_at(cls, "name");
  if (several) run.label = run.class_name.empty() ? run.bundle : fmt::format("{} · {}", run.bundle, run.class_name);
  run.run_id = text_at(journal, "run_id");
  run.target = text_at(journal, "target");
  run.seconds = number_at(journal, "seconds");
  for (const Json& f : array_at(journal, "features")) {
    CiFeature feature;
    feature.name = text_at(f, "feature");
    // A feature of another group than the suite's (the stress group) is shown under its group's name.
    if (const std::string group = text_at(f, "group"); !group.empty()) feature.name = fmt::format("{} \u00b7 {}", group, feature.name);
    feature.slug = text_at(f, "slug");
    feature.ok = true_at(f, "ok");
    for (const Json& sj : array_at(f, "scenarios")) {
      CiScenario s = scenario_of(sj);
      run.count.add(s.verdict);
      if (s.ok) {
        feature.pass_note.clear();
        for (auto cue = array_at(sj, "cues").rbegin(); cue != array_at(sj, "cues").rend(); ++cue) {
          if (true_at(*cue, "ok")) {
            feature.pass_note = text_at(*cue, "evidence");
            break;
          }
        }
      }
      feature.scenarios.push_back(std::move(s));
    }
    run.features.push_back(std::move(feature));
  }
  return run;
}

}  // namespace

CiCheck ci_check(const Json& journal) {
  CiCheck check;
  const bool aggregate = journal.is_object() && journal.contains("kind") && journal["kind"] == "aggregate";
  if (aggregate) {
    for (const Json& report : array_at(journal, "reports")) check.runs.push_back(run_of(report, true));
  } else {
    check.runs.push_back(run_of(journal, false));
  }
  check.seconds = number_at(journal, "seconds");
  check.target = text_at(journal, "target");
  for (const CiRun& run : check.runs) {
    check.count.passed += run.count.passed;
    check.count.failed += run.count.failed;
    check.count.warnings += run.count.warnings;
    check.count.not_applicable += run.count.not_applicable;
  }
  return check;
}

std::string failure_message(const CiScenario& s) {
  if (s.died) return s.death;
  if (s.step.empty()) return "the test process answered without naming a failed step";
  return fmt::format("{} -> {}", s.step, s.evidence);
}

std::string verdict_line(const CiCheck& check) { return run_summary(check.count, num_text(check.seconds)); }

std::string ci_safe(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(valid[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      // U+2400 + c in UTF-8: E2 90 (80 + c)
      out += "\xE2\x90";
      out += static_cast<char>(0x80 + c);
    } else if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(valid[i + 2]) == 0xBE || static_cast<unsigned char>(valid[i + 2]) == 0xBF)) {
      out += "\xEF\xBF\xBD";  // U+FFFE, U+FFFF
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace korvel::report
