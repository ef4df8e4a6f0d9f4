#include "portal/runs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "portal/json_fields.h"
#include "portal/submit.h"

namespace korvel::portal {

namespace {

std::string strip_run_prefixes(std::string id) {
  while (id.rfind("r-", 0) == 0) id.erase(0, 2);
  return id;
}

std::optional<long long> whole_number(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (!m || !m->is_number()) return std::nullopt;
  if (m->is_number_integer()) return m->get<long long>();
  const double d = m->get<double>();
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
  return std::nullopt;
}

}  // namespace

void Say::operator()(const std::string& line) const {
  std::FILE* out = json ? stderr : stdout;
  fmt::print(out, "{}\n", line);
  std::fflush(out);
}

std::vector<std::string> describe_run(const Json& run, const std::string& server) {
  std::vector<std::string> lines;
  std::string first = fmt::format("{}  {}  {}", text_or(run, "id", "?"), text_or(run, "kind", "?"),
                                  text_or(run, "status", "?"));
  if (const auto verdict = string_at(run, "verdict")) first += fmt::format("  {}", *verdict);
  lines.push_back(first);

  const Json* results = member(run, "results");
  if (results && results->is_array() && !results->empty()) {
    size_t passed = 0;
    for (const auto& r : *results)
      if (string_at(r, "status") == "pass") ++passed;
    lines.push_back(fmt::format("  tier 1  {} of {} targets passed", passed, results->size()));
    for (const auto& r : *results) {
      std::string line = fmt::format("  {:<20} {}", text_or(r, "target", "?"), text_or(r, "status", "?"));
      const auto p = whole_number(r, "passed");
      const auto f = whole_number(r, "failed");
      long long total = 0;  // a sum beyond a long long has the sign of its parts
      const bool counted = p && f && (__builtin_add_overflow(*p, *f, &total) ? *p > 0 : total > 0);
      if (counted) line += fmt::format("  {} passed, {} failed", *p, *f);
      if (const Json* m = member(r, "marginal"); m && m->is_boolean() && m->get<bool>()) line += "  (marginal)";
      if (const auto note = string_at(r, "note")) line += fmt::format("  {}", *note);
      lines.push_back(line);
    }
  }
  if (const Json* refusal = member(run, "refusal"))
    if (const auto message = string_at(*refusal, "message")) lines.push_back(fmt::format("  refused: {}", *message));
  if (const auto position = whole_number(run, "queue_position"))
    lines.push_back(fmt::format("  queue position {}", *position));
  if (string_at(run, "status") == "complete") {
    if (const auto url = string_at(run, "report_url")) lines.push_back(fmt::format("report: {}", *url));
    else lines.push_back(fmt::format("report: {}/r/{}", server, strip_run_prefixes(text_or(run, "id", "?"))));
  }
  return lines;
}

int run_exit(const Json& run) {
  const auto status = string_at(run, "status");
  if (status == "queued" || status == "running") return 0;
  if (status == "complete" && string_at(run, "verdict") == "pass") return 0;
  return 1;
}

Result<Json> follow(const Auth& auth, const std::string& org, const std::string& run_id, double interval,
                    double timeout, const Say& say, Clock& clock) {
  const double start = clock.now();
  std::string said;
  for (;;) {
    auto resp = call(auth.server, auth.token, "GET", fmt::format("/v1/orgs/{}/runs/{}", path_segment(org), path_segment(run_id)));
    if (!resp) return error(resp.message());
    if (resp->status != 200) return error(api_error(*resp));
    const Json run = resp->json();
    const auto lines = describe_run(run, auth.server);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    if (text != said) {
      for (const auto& l : lines) say(l);
      said = text;
    }
    const auto status = string_at(run, "status");
    if (status != "queued" && status != "running") return run;
    if (clock.now() - start > timeout)
      return error(fmt::format("still {} after {:.0f} s; follow it with `korvel status {} --watch`",
                               status.value_or("running"), timeout, run_id));
    clock.sleep(interval < 0 ? 0 : std::floor(interval * 1000) / 1000);
  }
}

double seconds_option(const Args& args, const std::string& name, double fallback) {
  const auto text = args.value(name);
  if (!text || text->empty()) return fallback;
  // A plain decimal number: an optional sign, digits, and a fraction.
  size_t i = (*text)[0] == '+' || (*text)[0] == '-' ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.' && dots == 0) ++dots;
    else return fallback;
  }
  if (digits == 0) return fallback;
  const double v = std::strtod(text->c_str(), nullptr);
  return std::isfinite(v) ? v : fallback;
}

}  // namespace korvel::portal
