// One run of Steinberg's validator shared by the scenario children of a check that validate the same
// bundle (the classes of one bundle): it checks the whole bundle, whichever class asked.
#include <chrono>

#include "common/files.h"
#include "inspect/validator.h"
#include "platform/file_lock.h"

namespace korvel::format {

std::optional<Outcome> outcome_of(const Json& json) {
  if (!json.is_object() || !json.contains("checks") || !json["checks"].is_array() || !json.contains("engine") ||
      !json["engine"].is_string())
    return std::nullopt;
  Outcome o;
  o.engine = json["engine"].get<std::string>();
  for (const Json& c : json["checks"]) {
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || !c.contains("ok") || !c["ok"].is_boolean() ||
        !c.contains("detail") || !c["detail"].is_string())
      return std::nullopt;
    o.checks.push_back({c["name"].get<std::string>(), c["ok"].get<bool>(), c["detail"].get<std::string>()});
  }
  if (json.contains("tests_passed") && json["tests_passed"].is_number_unsigned())
    o.tests_passed = json["tests_passed"].get<std::uint64_t>();
  if (json.contains("warnings") && json["warnings"].is_array()) {
    for (const Json& w : json["warnings"])
      if (w.is_string()) o.warnings.push_back(w.get<std::string>());
  }
  o.shared = json.contains("shared") && json["shared"] == true;
  return o;
}

Outcome run_steinberg_once(const std::filesystem::path& validator, const std::filesystem::path& bundle,
                           const std::filesystem::path& kept, double limit_seconds) {
  // The holder runs the validator for at most its limit; the wait allows that and its start.
  const auto wait = std::chrono::milliseconds(static_cast<long long>((limit_seconds + 30) * 1000));
  auto lock = platform::FileLock::take(kept.string() + ".lock", wait);
  if (!lock) return run_steinberg(validator, bundle, limit_seconds);
  if (auto text = read_file(kept)) {
    if (auto outcome = outcome_of(Json::parse(*text, nullptr, false))) {
      outcome->shared = true;
      return *outcome;
    }
  }
  Outcome outcome = run_steinberg(validator, bundle, limit_seconds);
  (void)write_file_atomic(kept, json_compact(outcome.json()), 0600);
  return outcome;
}

}  // namespace korvel::format
