#include "report/overview.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "report/page_style.h"
#include "report/values.h"

namespace korvel::reportgen {

namespace {

// What the overview adds to the report page's style: the filter row and the sortable headings.
constexpr std::string_view kOverviewSheet = R"css(.filters label{display:inline-flex;gap:8px;align-items:center;font-size:13px;color:var(--kr-muted)}
.filters select{font:inherit;background:var(--kr-display);color:var(--kr-text);border:1px solid var(--kr-outline);border-radius:3px;padding:3px 8px}
.filters input{accent-color:var(--kr-accent)}
#checks th[data-key]{cursor:pointer;user-select:none}
#checks th[aria-sort=ascending]::after{content:" \2191"}
#checks th[aria-sort=descending]::after{content:" \2193"}
#checks td:nth-child(5),#checks code{white-space:nowrap}
#checks .why{font-size:13px;margin:2px 0 8px}
#checks .why:last-child{margin-bottom:0}
)css";

// Sorting by a heading (again: the other way) and filtering by verdict and bundle.
constexpr std::string_view kScript = R"js((function () {
  var table = document.getElementById('checks'), body = table.tBodies[0], heads = table.tHead.rows[0].cells;
  var only = document.getElementById('failed-only'), pick = document.getElementById('bundle');
  var shown = document.getElementById('shown');
  function filter() {
    var n = 0;
    Array.prototype.forEach.call(body.rows, function (row) {
      row.hidden = (only.checked && row.dataset.verdict !== 'failed') ||
                   (pick.value !== '' && row.dataset.bundle !== pick.value);
      if (!row.hidden) n++;
    });
    shown.textContent = n + ' of ' + body.rows.length + ' shown';
  }
  Array.prototype.forEach.call(heads, function (th) {
    var key = th.dataset.key;
    if (!key) return;
    th.addEventListener('click', function () {
      var up = th.getAttribute('aria-sort') !== 'ascending';
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
      th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = a.dataset[key], y = b.dataset[key];
        var d = key === 'seconds' || key === 'warnings' ? x - y : x.localeCompare(y);
        return up ? d : -d;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
  only.addEventListener('change', filter);
  pick.addEventListener('change', filter);
  filter();
})();
)js";

// A failure shows this many lines in its row; the rest are on the check's page.
constexpr std::size_t kFailuresShown = 3;

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

std::uint64_t count_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return 0;
}

std::string first_line(std::string text) {
  if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
  return text;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The failed features of one check, each with the one-line evidence of its failures.
std::string failed_features(const Json& report) {
  std::string out;
  const Json& tests = member(report, "tests");
  if (tests.is_array()) {
    for (const Json& test : tests) {
      if (is_true(member(test, "ok"))) continue;
      out += fmt::format("<div><b>{}</b></div>", esc(val(member(test, "name"))));
      const Json& failures = member(test, "failures");
      if (!failures.is_array()) continue;
      for (std::size_t i = 0; i < failures.size() && i < kFailuresShown; ++i)
        out += fmt::format("<div class=\"why\"><span class=\"muted\"><bdi>{}</bdi></span> <span class=\"bad\">\u2192 "
                           "<bdi>{}</bdi></span></div>",
                           esc(val(member(failures[i], "scenario"))), esc(first_line(text_of(member(failures[i], "why")))));
      if (failures.size() > kFailuresShown)
        out += fmt::format("<div class=\"why muted\">and {} more on its page</div>", failures.size() - kFailuresShown);
    }
  }
  return out.empty() ? std::string("<span class=\"muted\">\u2013</span>") : out;
}

// A check's warnings and scenarios that could not apply, in the suite and the stress group:
// "2 warnings · 1 not applicable", or a dash.
std::string aside_counts(const Json& verdict) {
  const std::uint64_t warnings = count_of(member(verdict, "warnings"));
  const std::uint64_t not_applicable = count_of(member(verdict, "not_applicable"));
  std::string out;
  if (warnings > 0) out = fmt::format("<span class=\"warn\">{}</span>", esc(plural(warnings, "warning", "warnings")));
  if (not_applicable > 0)
    out += fmt::format("{}<span class=\"muted\">{} not applicable</span>", out.empty() ? "" : " \u00b7 ", not_applicable);
  return out.empty() ? std::string("<span class=\"muted\">\u2013</span>") : out;
}

std::string row(const OverviewRow& r) {
  const Json& report = *r.report;
  const Json& product = member(report, "product");
  const bool passed = is_true(member(member(report, "verdict"), "passed"));
  const std::string bundle = text_of(member(product, "bundle"));
  const std::string name = text_of(member(product, "name"));
  const std::string id = text_of(member(product, "class_id"));
  const Json& seconds = member(report, "seconds");
  const std::string run_id = text_of(member(report, "run_id"));
  std::string files = fmt::format("<a href=\"{}\"><code>{}</code></a><br><span class=\"small\"><a href=\"{}\">JSON</a>",
                                  esc(r.page), esc(run_id), esc(r.json));
  if (!r.badge.empty()) files += fmt::format(" \u00b7 <a href=\"{}\">badge</a>", esc(r.badge));
  files += "</span>";
  return fmt::format(
      "          <tr data-bundle=\"{}\" data-class=\"{}\" data-verdict=\"{}\" data-warnings=\"{}\" data-seconds=\"{}\" "
      "data-run=\"{}\">"
      "<td><bdi>{}</bdi></td><td><bdi>{}</bdi>{}</td><td><span class=\"tag {}\">{}</span></td><td>{}</td><td>{}</td>"
      "<td>{}</td><td>{}</td></tr>\n",
      esc(bundle), esc(name), passed ? "passed" : "failed", count_of(member(member(report, "verdict"), "warnings")),
      seconds.is_number() ? trim(seconds.get<double>()) : "0", esc(run_id), esc(bundle), esc(name),
      id.empty() ? std::string() : fmt::format("<br><span class=\"muted small\">{}</span>", esc(id)),
      passed ? "ok" : "bad", passed ? "Passed" : "Failed", aside_counts(member(report, "verdict")),
      failed_features(report), esc(duration_text(seconds)), files);
}

}  // namespace

std::string overview_html(const Json& run, const std::vector<OverviewRow>& rows) {
  static const Json null_value;
  const Json& first = rows.empty() ? null_value : *rows.front().report;
  std::size_t failed = 0;
  std::uint64_t scenarios_passed = 0, scenarios_failed = 0;
  std::set<std::string> bundles, failed_bundles;
  std::vector<std::string> bundle_names;  // for the filter, in run order
  for (const OverviewRow& r : rows) {
    const Json& verdict = member(*r.report, "verdict");
    const bool passed = is_true(member(verdict, "passed"));
    scenarios_passed += count_of(member(verdict, "scenarios_passed"));
    scenarios_failed += count_of(member(verdict, "scenarios_failed"));
    bundles.insert(r.bundle_path);
    if (!passed) {
      ++failed;
      failed_bundles.insert(r.bundle_path);
    }
    const std::string name = text_of(member(member(*r.report, "product"), "bundle"));
    if (std::find(bundle_names.begin(), bundle_names.end(), name) == bundle_names.end()) bundle_names.push_back(name);
  }
  const std::size_t n = rows.size();
  const std::string headline = n == 1        ? (failed ? "The check failed." : "The check passed.")
                               : failed == 0 ? fmt::format("All {} checks passed.", n)
                                             : fmt::format("{} of {} checks failed.", failed, n);
  const std::string time = duration_text(member(run, "seconds"));
  const Json& suite = member(first, "suite");

  std::string out = fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Run overview: {}</title>\n<style>\n{}\n{}{}</style>\n</head>\n<body>\n"
      "<div class=\"proto\">Local sample report. {}</div>\n<main>\n",
      esc(plural(n, "check", "checks")), site_sheet(), report_sheet(), kOverviewSheet,
      esc(text_of(member(first, "notice"))));
  out += fmt::format(
      "<section style=\"padding:56px 0\">\n"
      "  <div class=\"lay split\" style=\"align-items:start\">\n"
      "    <div>\n"
      "      <div class=\"kicker\">Local run \u00b7 overview</div>\n"
      "      <h1 style=\"font-size:clamp(36px,5vw,60px)\">{}</h1>\n"
      "      <p class=\"lede\">{} of {}: {} of {} scenarios passed, in {}.</p>\n"
      "      <div class=\"row mt\">{}</div>\n"
      "    </div>\n"
      "    <div class=\"panel\">\n"
      "      <dl class=\"kv\">\n"
      "        <dt>Checks</dt><dd>{} passed, {} failed</dd>\n"
      "        <dt>Bundles</dt><dd>{} passed, {} failed</dd>\n"
      "        <dt>Scenarios</dt><dd>{} passed, {} failed</dd>\n"
      "        <dt>Time</dt><dd>{}</dd>\n"
      "        <dt>Tested</dt><dd>{}</dd>\n"
      "        <dt>Reference</dt><dd>{}</dd>\n"
      "        <dt>Suite</dt><dd>{} v{} \u00b7 {}</dd>\n"
      "      </dl>\n"
      "    </div>\n"
      "  </div>\n"
      "</section>\n",
      esc(headline), esc(plural(n, "check", "checks")), esc(plural(bundles.size(), "bundle", "bundles")),
      scenarios_passed, scenarios_passed + scenarios_failed, esc(time),
      failed ? fmt::format("<span class=\"tag bad\">{} failed</span>", esc(plural(failed, "check", "checks")))
             : std::string("<span class=\"tag ok\">All passed</span>"),
      n - failed, failed, bundles.size() - failed_bundles.size(), failed_bundles.size(), scenarios_passed,
      scenarios_failed, esc(time), esc(date_text(text_of(member(first, "date")))), esc(val(member(first, "reference"))),
      esc(val(member(suite, "name"))), esc(val(member(suite, "version"))),
      esc(text_of(member(suite, "hash")).substr(0, 8)));

  std::string options;
  for (const std::string& name : bundle_names)
    options += fmt::format("<option value=\"{}\">{}</option>", esc(name), esc(name));
  out += fmt::format(
      "<section>\n  <div class=\"lay\">\n    <div class=\"kicker\">Checks</div>\n"
      "    <h2>Every bundle and class.</h2>\n"
      "    <div class=\"row mt filters\"><label><input type=\"checkbox\" id=\"failed-only\"> Failed only</label>"
      "<label>Bundle <select id=\"bundle\"><option value=\"\">all</option>{}</select></label>"
      "<span class=\"muted small\" id=\"shown\"></span></div>\n"
      "    <div class=\"panel mt\">\n      <table id=\"checks\">\n"
      "        <thead><tr><th data-key=\"bundle\">Bundle</th><th data-key=\"class\">Class</th>"
      "<th data-key=\"verdict\">Verdict</th><th data-key=\"warnings\">Warnings</th><th>Failed features</th><th data-key=\"seconds\">Time</th>"
      "<th data-key=\"run\">Report</th></tr></thead>\n        <tbody>\n",
      options);
  for (const OverviewRow& r : rows) out += row(r);
  out += "        </tbody>\n      </table>\n    </div>\n  </div>\n</section>\n";
  out += fmt::format(
      "</main>\n<footer><div class=\"lay\"><p class=\"muted small\">Made by korvel {} from a local journal (suite {} "
      "v{}). Each row links to its check's page, with its report JSON and, for a check that passed, its badge.</p>"
      "</div></footer>\n<script>\n{}</script>\n</body>\n</html>\n",
      esc(val(member(first, "tool_version"))), esc(val(member(suite, "name"))), esc(val(member(suite, "version"))),
      kScript);
  return out;
}

}  // namespace korvel::reportgen
