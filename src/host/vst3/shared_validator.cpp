// One run of Steinberg's validator shared by the scenario children of a check that validate the same
// bundle (the classes of one bundle): it checks the whole bundle, whichever class asked.
#include <chrono>

#include "common/files.h"
#include "host/vst3/checks.h"
#include "platform/file_lock.h"

namespace korvel::format {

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
