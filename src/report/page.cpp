// reportgen::html: the self-contained HTML page of a report JSON.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/text.h"
#include "host/format.h"
#include "report/groups.h"
#include "report/page_style.h"
#include "report/reportgen.h"
#include "report/values.h"

namespace korvel::reportgen {

namespace {

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// A member rendered and escaped.
std::string rendered(const Json& object, std::string_view key) { return esc(val(member(object, key))); }

const Json& first_item(const Json& list) {
  static const Json null_value;
  return list.is_array() && !list.empty() ? list.front() : null_value;
}

// A count for the lede: the value when it is a non-negative integer, else 0.
std::uint64_t count_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return 0;
}

// Everything the page takes from the report more than once.
struct Facts {
  const Json& report;
  const Json& product;
  const Json& verdict;
  bool passed;
  std::string format;  // the first target's format and system, as texts
  std::string os;
  std::string run_id;
  std::string name;  // rendered product name, escaped
  std::string vendor;

  explicit Facts(const Json& r)
      : report(r),
        product(member(r, "product")),
        verdict(member(r, "verdict")),
        passed(is_true(member(verdict, "passed"))),
        format(text_of(member(first_item(member(r, "targets")), "format"))),
        os(text_of(member(first_item(member(r, "targets")), "os"))),
        run_id(text_of(member(r, "run_id"))),
        name(rendered(product, "name")),
        vendor(rendered(product, "vendor")) {}
};

std::string head(const Facts& f) {
  const std::string title(korvel::trim(fmt::format("{} {}", val(member(f.product, "name")),
                                                   text_of(member(f.product, "version")))));
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Report {}: {}</title>\n<style>\n{}\n{}</style>\n</head>\n<body>\n",
      esc(f.run_id), esc(title), site_sheet(), report_sheet());
}

std::string banner(const Facts& f) {
  return fmt::format("<div class=\"proto\">Local sample report. {}</div>\n<main>\n",
                     esc(text_of(member(f.report, "notice"))));
}

std::string signer(const Json& signature) {
  const Json& identity = member(signature, "identity");
  const Json& text = member(signature, "text");
  const std::string who = identity.is_string() ? identity.get<std::string>()
                          : text.is_string()   ? text.get<std::string>()
                                               : "unsigned";
  return esc(who) + " <span class=\"tag\">not matched: local run</span>";
}

// " 2 warnings and 1 not applicable, which do not change the verdict.", after the lede's verdict;
// nothing when there are none. With --strict the warnings were failures.
std::string aside_counts(const Json& verdict) {
  const std::uint64_t warnings = count_of(member(verdict, "warnings"));
  const std::uint64_t not_applicable = count_of(member(verdict, "not_applicable"));
  std::string parts;
  if (warnings > 0) parts = fmt::format("{} warning{}", warnings, warnings == 1 ? "" : "s");
  if (not_applicable > 0) parts += fmt::format("{}{} not applicable", parts.empty() ? "" : " and ", not_applicable);
  std::string out;
  if (!parts.empty()) out = fmt::format(" {}, which do not change the verdict.", parts);
  if (is_true(member(verdict, "strict"))) out += " Strict: warnings fail.";
  return out;
}

std::string hero(const Facts& f) {
  const Json& v = f.verdict;
  const std::string format = esc(f.format), os = esc(f.os);
  std::string lede;
  if (f.passed) {
    lede = fmt::format("{} by {}. All {} tier 1 tests passed on {} {} ({} scenarios).", f.name, f.vendor,
                       rendered(v, "tests_total"), format, os, rendered(v, "scenarios_passed"));
  } else {
    lede = fmt::format("{} by {}. {} of {} tier 1 tests failed on {} {} ({} of {} scenarios).", f.name, f.vendor,
                       rendered(v, "tests_failed"), rendered(v, "tests_total"), format, os,
                       rendered(v, "scenarios_failed"),
                       count_of(member(v, "scenarios_passed")) + count_of(member(v, "scenarios_failed")));
  }
  lede += aside_counts(v);
  const std::string mark = f.passed
                               ? fmt::format("<div class=\"badge\"><b>\u2713</b>Korvel Verified \u00b7 {} {}</div>", format, os)
                               : std::string("<span class=\"tag bad\">Failed \u00b7 no badge</span>");
  const std::string title(korvel::trim(fmt::format("{} {}", val(member(f.product, "name")),
                                                   text_of(member(f.product, "version")))));
  const std::string hash = text_of(member(f.report, "bundle_hash"));
  const Json& suite = member(f.report, "suite");
  const std::string permalink = esc(text_of(member(f.report, "permalink")));
  return fmt::format(
      "<section style=\"padding:56px 0\">\n"
      "  <div class=\"lay split\" style=\"align-items:start\">\n"
      "    <div>\n"
      "      <div class=\"kicker\">Local run \u00b7 {}</div>\n"
      "      <h1 style=\"font-size:clamp(36px,5vw,60px)\">{}</h1>\n"
      "      <p class=\"lede\">{}</p>\n"
      "      <div class=\"row mt\">{}</div>\n"
      "    </div>\n"
      "    <div class=\"panel\">\n"
      "      <dl class=\"kv\">\n"
      "        <dt>Vendor</dt><dd>{} <span class=\"tag\">from the plug-in</span></dd>\n"
      "        <dt>Signer</dt><dd>{}</dd>\n"
      "        <dt>Bundle hash</dt><dd title=\"{}\">sha256 {}</dd>\n"
      "        <dt>Tested</dt><dd>{}, {}</dd>\n"
      "        <dt>Delivered file</dt><dd>Not applicable: local run</dd>\n"
      "        <dt>Reference</dt><dd>{}</dd>\n"
      "        <dt>Suite</dt><dd>{} v{} \u00b7 {}</dd>\n"
      "        <dt>Report</dt><dd><code>{}</code> \u00b7 <a href=\"{}\" rel=\"nofollow\">{}</a></dd>\n"
      "      </dl>\n"
      "    </div>\n"
      "  </div>\n"
      "</section>\n",
      esc(f.run_id), esc(title), lede, mark, f.vendor, signer(member(f.report, "signature")), esc(hash),
      esc(short_hash(hash)), esc(date_text(text_of(member(f.report, "date")))),
      esc(duration_text(member(f.report, "seconds"))), rendered(f.report, "reference"), rendered(suite, "name"),
      rendered(suite, "version"), esc(text_of(member(suite, "hash")).substr(0, 8)), esc(f.run_id), permalink,
      permalink);
}

// The targets this build checks as the grid spells them: "VST3 Linux, CLAP Linux and LV2 Linux".
std::string targets_checked() {
  std::string out;
  const auto formats = host::formats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const auto [format, os] = target_words(formats[i]->target);
    if (i > 0) out += i + 1 == formats.size() ? " and " : ", ";
    out += fmt::format("{} {}", format, os);
  }
  return out;
}

std::string targets(const Facts& f) {
  std::string out =
      "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Targets</div>\n"
      "    <h2>A pass is per target.</h2>\n    <div class=\"tg mt\">\n"
      "      <div class=\"hd\"></div><div class=\"hd c\">macOS</div><div class=\"hd c\">Windows</div>"
      "<div class=\"hd c\">Linux</div>\n";
  // The grid's rows: the formats the field knows, then any other this build checks.
  std::vector<std::string> rows = {"VST3", "AU", "CLAP"};
  for (const host::Format* checked : host::formats())
    if (std::find(rows.begin(), rows.end(), checked->display) == rows.end()) rows.emplace_back(checked->display);
  for (const std::string& format : rows) {
    out += fmt::format("      <div class=\"hd\">{}</div>", format);
    for (const char* os : {"macOS", "Windows", "Linux"}) {
      if (f.format == format && f.os == os)
        out += f.passed ? "<div class=\"ok\">Passed</div>" : "<div class=\"bad\">Failed</div>";
      else
        out += "<div class=\"na\">not run</div>";
    }
    out += "\n";
  }
  out += fmt::format(
      "    </div>\n    <p class=\"muted small mt\">{} This build of korvel checks {} only; the other cells are not "
      "run, not passed.</p>\n  </div>\n</section>\n",
      f.passed ? "The target passed." : "The target failed and would not be delivered.", esc(targets_checked()));
  return out;
}

std::string tier2(const Facts& f) {
  return fmt::format(
      "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Tier 2 \u00b7 the host matrix</div>\n"
      "    <h2>Not run.</h2>\n    <p class=\"lede\">{}</p>\n  </div>\n</section>\n",
      esc(text_of(member(first_item(member(f.report, "not_run")), "why"))));
}

double number_or(const Json& value, double otherwise) { return value.is_number() ? value.get<double>() : otherwise; }

std::string measured_facts(const Json& m) {
  std::string facts;
  const auto fact = [&](std::string_view label, const std::string& value) {
    facts += fmt::format("<dt>{}</dt><dd>{}</dd>", esc(label), esc(value));
  };
  if (!member(m, "parameters_listed").is_null())
    fact("Parameters", fmt::format("{} listed, {} automatable and fuzzed", val(member(m, "parameters_listed")),
                                   val(member(m, "parameters_automatable"))));
  if (!member(m, "rate_buffer_pairs").is_null())
    fact("Rate and buffer pairs", fmt::format("{} tested", val(member(m, "rate_buffer_pairs"))));
  if (!member(m, "cpu_steady_percent").is_null())
    fact("CPU", fmt::format("{} % of real time, 99th-percentile block {} %, budget {} %",
                            val(member(m, "cpu_steady_percent")), val(member(m, "cpu_p99_block_percent")),
                            trim(number_or(member(m, "cpu_budget_percent"), 10))));
  if (const Json& validator = member(m, "format_validator"); !validator.is_null()) {
    const Json& engine = member(validator, "engine");
    fact("Format validator",
         fmt::format("{} errors ({})", val(member(validator, "errors")),
                     engine.is_string() && engine.get_ref<const std::string&>() == "steinberg" ? "Steinberg validator"
                                                                                                : "built-in checks"));
  }
  if (!member(m, "memory_trend_mb").is_null())
    fact("Editor memory", fmt::format("{} MB over the second half ({} MB per cycle)",
                                      signed_text(number_or(member(m, "memory_trend_mb"), 0)),
                                      signed_text(number_or(member(m, "memory_slope_mb_per_cycle"), 0))));
  if (facts.empty()) return {};
  return "    <div class=\"panel mt\"><dl class=\"kv\">" + facts + "</dl></div>\n";
}

constexpr std::string_view kTableEnd = "        </tbody>\n      </table>\n    </div>\n  </div>\n</section>\n";

// The "why" text of a test's first failure.
std::string first_why(const Json& test) {
  return text_of(member(first_item(member(test, "failures")), "why"));
}

// A test's row of a results table: its name, its verdict, its scenarios and what it measured (or
// why it failed, what it warned of, why it could not apply). A warned row has a style of its own.
std::string result_row(const Json& test) {
  const bool ok = is_true(member(test, "ok"));
  const Json& scenarios = member(test, "scenarios");
  const std::string verdict = text_of(member(test, "verdict"));
  if (ok && (verdict == "warning" || verdict == "not applicable")) {
    const bool warned = verdict == "warning";
    return fmt::format(
        "          <tr class=\"{}\"><td>{}</td><td class=\"{}\">{}</td><td>{} of {}</td><td>{}</td></tr>\n",
        warned ? "warned" : "na", rendered(test, "name"), warned ? "warn" : "no",
        warned ? "Warning" : "Not applicable", rendered(scenarios, "passed"), rendered(scenarios, "total"),
        warned ? esc(text_of(member(first_item(member(test, "warnings")), "why"))) : rendered(test, "reason"));
  }
  return fmt::format(
      "          <tr><td>{}</td><td class=\"{}\">{}</td><td>{} of {}</td><td class=\"{}\">{}</td></tr>\n",
      rendered(test, "name"), ok ? "yes" : "bad", ok ? "Passed" : "Failed", rendered(scenarios, "passed"),
      rendered(scenarios, "total"), ok ? "yes" : "bad", ok ? rendered(test, "measured") : esc(first_why(test)));
}

// A row under a test's for each of its notes: what its steps found that is no fault.
std::string note_rows(const Json& test) {
  std::string out;
  const Json& notes = member(test, "notes");
  if (!notes.is_array()) return out;
  for (const Json& note : notes)
    out += fmt::format("          <tr><td></td><td>Note</td><td colspan=\"2\">{}</td></tr>\n", esc(text_of(note)));
  return out;
}

std::string measured(const Facts& f) {
  std::string out =
      "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Tier 1 \u00b7 measured</div>\n"
      "    <h2>What each test found.</h2>\n";
  out += measured_facts(member(f.report, "measurements"));
  out +=
      "    <div class=\"panel mt\">\n      <table>\n        <thead><tr><th>Test</th><th>Result</th><th>Scenarios</th>"
      "<th>Measured</th></tr></thead>\n        <tbody>\n";
  const Json& tests = member(f.report, "tests");
  if (tests.is_array()) {
    for (const Json& test : tests) {
      if (is_true(member(test, "plate"))) continue;
      out += result_row(test);
      if (const Json& realtime = member(test, "realtime"); realtime.is_string())
        out += fmt::format("          <tr><td></td><td class=\"bad\">Real-time</td><td colspan=\"2\">{}</td></tr>\n",
                           esc(realtime.get<std::string>()));
      out += note_rows(test);
    }
  }
  out += kTableEnd;
  return out;
}

// What the page says of each group of features besides the suite, when the run had it.
struct GroupWords {
  std::string_view name, kicker, heading, lede;
};
constexpr GroupWords kGroupWords[] = {
    {report::kStressGroup, "Stress", "What real hosts do besides.",
     "Cases outside the tier 1 suite, each one a host may make: they do not change the verdict above."},
    {report::kClaimsGroup, "Claims", "What the plug-in tells its host, against what it does.",
     "Its reported latency, tail, bypass, silence and sample rates, held against its sound: they do not change the "
     "verdict above."},
};

// Each group the run had: its tests in a table of their own, outside the verdict.
std::string groups(const Facts& f) {
  std::string out;
  for (const GroupWords& words : kGroupWords) {
    const Json& tests = member(member(f.report, words.name), "tests");
    if (!tests.is_array()) continue;
    out += fmt::format(
        "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">{}</div>\n"
        "    <h2>{}</h2>\n"
        "    <p class=\"lede\">{}</p>\n"
        "    <div class=\"panel mt\">\n      <table>\n        <thead><tr><th>Test</th><th>Result</th><th>Scenarios</th>"
        "<th>Measured</th></tr></thead>\n        <tbody>\n",
        words.kicker, words.heading, words.lede);
    for (const Json& test : tests) {
      out += result_row(test);
      out += note_rows(test);
    }
    out += kTableEnd;
  }
  return out;
}

std::string threshold_rows(const Json& test) {
  std::string out;
  const Json& checks = member(test, "checks");
  if (!checks.is_array()) return out;
  for (const Json& check : checks) {
    const std::string state = text_of(member(check, "state"));
    out += fmt::format(
        "          <tr><td>{}</td><td>{}</td><td>{}</td><td><span class=\"tag {}\">{}</span></td></tr>\n",
        rendered(test, "name"), rendered(check, "step"), rendered(check, "measured"),
        state == "not met" ? "bad" : state == "met" ? "ok" : "",
        member(check, "state").is_string() ? esc(state) : std::string("not run"));
  }
  return out;
}

std::string thresholds(const Facts& f) {
  std::string out =
      "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Tier 1 \u00b7 thresholds</div>\n"
      "    <h2>What each test asks for.</h2>\n"
      "    <p class=\"muted small\">Each limit is the step as it is written in the test, beside the value this run "
      "measured against it.</p>\n"
      "    <div class=\"panel mt\">\n      <table>\n        <thead><tr><th>Test</th><th>The test requires</th>"
      "<th>Measured</th><th></th></tr></thead>\n        <tbody>\n";
  const Json& tests = member(f.report, "tests");
  if (tests.is_array()) {
    for (const bool plate : {false, true})
      for (const Json& test : tests)
        if (is_true(member(test, "plate")) == plate) out += threshold_rows(test);
  }
  out += kTableEnd;
  return out;
}

std::string profile(const Facts& f) {
  std::string out = "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Profile</div>\n";
  const Json& raises = member(f.report, "profile_raises");
  if (raises.is_array() && !raises.empty()) {
    out += "    <h2>Raised thresholds, and why.</h2>\n";
    for (const Json& raise : raises) {
      const bool declared = is_true(member(raise, "declared_by_developer"));
      out += fmt::format(
          "    <div class=\"call {}\"><b>{}</b><p>[{}]</p><p>{}</p></div>\n", declared ? "slop" : "",
          declared ? "Declared by the developer: not a Korvel profile, and a certification run does not honour it"
                   : "Korvel-reviewed profile",
          rendered(raise, "what"), rendered(raise, "why"));
    }
  } else {
    out +=
        "    <h2>Default thresholds.</h2>\n    <p class=\"lede\">No profile was applied: every threshold above is the "
        "tier 1 default.</p>\n";
  }
  out += "  </div>\n</section>\n";
  return out;
}

std::string plate(const Facts& f) {
  const Json& tests = member(f.report, "tests");
  if (!tests.is_array()) return {};
  std::string cards;
  for (const Json& test : tests) {
    if (!is_true(member(test, "plate"))) continue;
    const bool ok = is_true(member(test, "ok"));
    cards += fmt::format(
        "      <div class=\"panel\"><span class=\"tag {}\">{}</span><h3 style=\"margin-top:14px\">{}</h3>"
        "<p class=\"muted small\">{}</p></div>\n",
        ok ? "ok" : "bad", ok ? "Passed" : "Failed", rendered(test, "name"),
        ok ? rendered(test, "measured") : esc(first_why(test)));
  }
  if (cards.empty()) return {};
  return "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Korvel plate</div>\n"
         "    <h2>The plate, as tested.</h2>\n    <div class=\"grid g4 mt\">\n" +
         cards + "    </div>\n  </div>\n</section>\n";
}

std::string failures(const Facts& f) {
  const Json& tests = member(f.report, "tests");
  if (!tests.is_array()) return {};
  std::string panels;
  for (const Json& test : tests) {
    if (is_true(member(test, "ok"))) continue;
    const Json& scenarios = member(test, "scenarios");
    panels += fmt::format(
        "    <div class=\"panel mt\"><span class=\"tag bad\">{} of {} scenarios failed</span>"
        "<h3 style=\"margin-top:14px\">{}</h3>\n",
        rendered(scenarios, "failed"), rendered(scenarios, "total"), rendered(test, "name"));
    if (const Json& list = member(test, "failures"); list.is_array()) {
      for (const Json& failure : list) {
        const Json& step = member(failure, "step");
        const std::string step_text = step.is_string() && !step.get_ref<const std::string&>().empty()
                                          ? fmt::format("<span class=\"muted\">{}</span><br>", esc(val(step)))
                                          : std::string();
        panels += fmt::format("      <p><b>{}</b><br>{}<span class=\"bad\">\u2192 {}</span></p>\n",
                              rendered(failure, "scenario"), step_text, rendered(failure, "why"));
      }
    }
    if (const Json& hint = member(test, "hint"); hint.is_string())
      panels += fmt::format("      <p class=\"muted small\">{}</p>\n", esc(val(hint)));
    if (const Json& docs = member(test, "docs"); docs.is_string())
      panels += fmt::format("      <p class=\"small\">See docs: <code>{}</code></p>\n", esc(val(docs)));
    panels += "    </div>\n";
  }
  if (panels.empty()) return {};
  return "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Failures</div>\n"
         "    <h2>What went wrong, and what to try.</h2>\n" +
         panels + "  </div>\n</section>\n";
}

std::string footer(const Facts& f) {
  const Json& suite = member(f.report, "suite");
  return fmt::format(
      "</main>\n<footer><div class=\"lay\"><p class=\"muted small\">Made by korvel {} from a local journal (suite {} "
      "v{}). Machine-readable form: the same report as JSON, report_version {}.</p></div></footer>\n</body>\n</html>\n",
      rendered(f.report, "tool_version"), rendered(suite, "name"), rendered(suite, "version"), 1);
}

}  // namespace

std::string html(const Json& report) {
  const Facts f(report);
  return head(f) + banner(f) + hero(f) + targets(f) + tier2(f) + measured(f) + thresholds(f) + groups(f) +
         profile(f) + plate(f) + failures(f) + footer(f);
}

}  // namespace korvel::reportgen
