#include "inspect/validator.h"

#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "host/plugin.h"
#include "inspect/shared_ids.h"

namespace korvel::format {

namespace {

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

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
  if (shared) j["shared"] = true;
  return j;
}

Check check(std::string name, const Result<std::string>& result) {
  return Check{std::move(name), result.ok(), result.ok() ? result.value() : result.message()};
}

std::optional<std::filesystem::path> find_validator() {
  // A setting that is not valid UTF-8 counts as no setting at all.
  if (const char* chosen = std::getenv("KORVEL_VST3_VALIDATOR"); chosen && is_utf8(chosen)) {
    std::filesystem::path p(chosen);
    if (!is_file(p)) return std::nullopt;
    // A bare name would be looked up on PATH when started; keep it a path.
    return p.has_parent_path() ? p : std::filesystem::path(".") / p;
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  for (const auto& dir : split(path, ':')) {
    if (dir.empty()) continue;
    const auto candidate = std::filesystem::path(dir) / "validator";
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

Outcome checks_of(const std::filesystem::path& bundle, const std::string& class_id) {
  if (host::is_clap_path(bundle)) return clap_checks(bundle, class_id);
  if (const auto validator = find_validator()) {
    const char* kept = std::getenv(kValidatorFileVariable);
    if (kept && *kept) return run_steinberg_once(*validator, bundle, kept);
    return run_steinberg(*validator, bundle);
  }
  return builtin_checks(bundle);
}

}  // namespace

Outcome validate(const std::filesystem::path& bundle, const std::string& class_id) {
  Outcome outcome = checks_of(bundle, class_id);
  // In a folder check, the ids this plug-in shares with others of the folder.
  add_shared_ids(outcome);
  return outcome;
}

}  // namespace korvel::format
