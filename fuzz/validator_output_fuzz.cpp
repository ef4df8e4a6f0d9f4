// The output of an installed validator, read into one check: the first byte is the exit code
// (0 for most inputs), the rest is what the validator printed. A passed check needs a clean exit
// and no failed test.
#include <string>
#include <string_view>

#include "fuzz.h"
#include "host/vst3/checks.h"

using korvel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int exit_code = data[0] < 200 ? 0 : data[0] == 255 ? -1 : data[0] - 200;
  const std::string_view text = korvel::fuzz::text(data + 1, size - 1);
  const auto outcome = korvel::format::parse_steinberg(text, exit_code);
  require(outcome.engine == "steinberg" && outcome.checks.size() == 1, "one check of the validator");
  const auto& check = outcome.checks.front();
  require(!check.detail.empty(), "the check says what it found");
  if (check.ok) {
    require(exit_code == 0, "a passed check needs a clean exit");
    require(outcome.tests_passed.has_value(), "a passed check counted its tests");
    require(check.detail == std::to_string(*outcome.tests_passed) + " tests passed", "the count is the summary's");
  }
  require(outcome.errors().size() == (check.ok ? 0u : 1u), "a failed check is the one error");
  (void)outcome.evidence();
  (void)outcome.json();
  return 0;
}
