/*
 * Sums up a run's checks as one line of text, writes the run to JSON and reads it back. Failures
 * are not stored: `errors` filters them from `checks` at each call, and both `evidence` and `json`
 * count through it. `outcome_of` takes the fields `json` writes, but leaves out the derived
 * "errors" and "evidence", which follow again from the checks.
 */
#include "host/outcome.h"

#include <fmt/format.h>

namespace korvel::format {

namespace {

std::string plural(size_t n, const char* suffix) { return n == 1 ? "" : suffix; }

}  // namespace

std::vector<Check> Outcome::errors() const {
  std::vector<Check> failed;
  for (const auto& c : checks)
    if (!c.ok) failed.push_back(c);
  return failed;
}

std::string Outcome::evidence() const {
  const size_t errs = errors().size();
  std::string engine_part;
  if (engine == "steinberg") {
    const std::uint64_t passed = tests_passed.value_or(0);
    // The engine gives only its passed count, so failed checks are added to it: 38 passed and 2
    // failed read "40 tests". A missing count is taken as 0, and a sum past UINT64_MAX stays at
    // that maximum instead of wrapping.
    const std::uint64_t tests = passed > UINT64_MAX - errs ? UINT64_MAX : passed + errs;
    engine_part = fmt::format("Steinberg validator, {} tests", tests);
  } else {
    engine_part = fmt::format("built-in, {} checks", checks.size());
  }
  std::string warning_part;
  if (!warnings.empty()) warning_part = fmt::format(", {} warning{}", warnings.size(), plural(warnings.size(), "s"));
  return fmt::format("{} error{} ({}{})", errs, plural(errs, "s"), engine_part, warning_part);
}

Json Outcome::json() const {
  Json list = Json::array();
  for (const auto& c : checks) list.push_back({{"detail", c.detail}, {"name", c.name}, {"ok", c.ok}});
  Json j{{"checks", std::move(list)},
         {"engine", engine},
         {"errors", errors().size()},
         {"evidence", evidence()},
         {"kind", "format"},
         {"tests_passed", tests_passed ? Json(*tests_passed) : Json(nullptr)},
         {"warnings", warnings}};
  // Written only when true; `outcome_of` reads a missing key as false.
  if (shared) j["shared"] = true;
  return j;
}

Check check(std::string name, const Result<std::string>& result) {
  return Check{std::move(name), result.ok(), result.ok() ? result.value() : result.message()};
}

std::optional<Outcome> outcome_of(const Json& json) {
  if (!json.is_object() || !json.contains("checks") || !json["checks"].is_array() || !json.contains("engine") ||
      !json["engine"].is_string())
    return std::nullopt;
  Outcome o;
  o.engine = json["engine"].get<std::string>();
  for (const Json& c : json["checks"]) {
    // One malformed check rejects the whole value, since dropping it could hide a failure; a
    // warning that is not a string is merely skipped below.
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("ok") || !c["ok"].is_boolean() ||
        !c.contains("detail") || !c["detail"].is_string())
      return std::nullopt;
    o.checks.push_back({c["name"].get<std::string>(), c["ok"].get<bool>(), c["detail"].get<std::string>()});
  }
  // The null that `json` writes for a missing count fails this test, so the count stays unset
  // rather than becoming 0.
  if (json.contains("tests_passed") && json["tests_passed"].is_number_unsigned())
    o.tests_passed = json["tests_passed"].get<std::uint64_t>();
  if (json.contains("warnings") && json["warnings"].is_array()) {
    for (const Json& w : json["warnings"])
      if (w.is_string()) o.warnings.push_back(w.get<std::string>());
  }
  o.shared = json.contains("shared") && json["shared"] == true;
  return o;
}

}  // namespace korvel::format
