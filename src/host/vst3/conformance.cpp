// Which VST3 validator runs: Steinberg's when one is installed, else korvel's own checks.
#include <cstdlib>

#include "common/text.h"
#include "common/utf8.h"
#include "host/vst3/checks.h"

namespace korvel::format {

namespace {

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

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

Outcome vst3_conformance(const std::filesystem::path& bundle, const std::filesystem::path& kept) {
  if (const auto validator = find_validator()) {
    if (!kept.empty()) return run_steinberg_once(*validator, bundle, kept);
    return run_steinberg(*validator, bundle);
  }
  return builtin_checks(bundle);
}

}  // namespace korvel::format
