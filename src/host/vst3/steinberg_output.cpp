// Running Steinberg's validator and reading its summary.
#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"
#include "host/vst3/checks.h"
#include "platform/process.h"

namespace korvel::format {

namespace {

constexpr const char* kName = "steinberg validator";

// The text's lines without their "\n" or "\r\n" endings.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final newline adds no empty line,
  // while blank lines in between are kept: "a\r\n\nb" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

// The runs of ASCII digits in the line, in order (a run too long for a count saturates).
std::vector<std::uint64_t> numbers_in(std::string_view line) {
  std::vector<std::uint64_t> numbers;
  // No step in the loop header: either branch moves `i` on itself, past one other character or
  // past a whole run of digits.
  for (size_t i = 0; i < line.size();) {
    if (line[i] < '0' || line[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t n = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      const std::uint64_t digit = static_cast<std::uint64_t>(line[i] - '0');
      // The bound is tested before multiplying, because n * 10 + digit could wrap. Once n is
      // UINT64_MAX the test holds for any further digit, so it stays there.
      n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
    }
    numbers.push_back(n);
  }
  return numbers;
}

// Folds ASCII capitals only, and also matches inside a longer word.
bool contains_failed_any_case(std::string_view line) {
  static constexpr std::string_view kFailed = "failed";
  if (line.size() < kFailed.size()) return false;
  for (size_t i = 0; i + kFailed.size() <= line.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < kFailed.size() && match; ++k) {
      char c = line[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == kFailed[k];
    }
    if (match) return true;
  }
  return false;
}

// `passed` stays empty when no count was read, which keeps "unknown" apart from zero tests passed.
Outcome single(Check c, std::optional<std::uint64_t> passed) {
  Outcome o;
  o.engine = "steinberg";
  o.tests_passed = passed;
  o.checks.push_back(std::move(c));
  return o;
}

}  // namespace

Outcome parse_steinberg(std::string_view text, int exit_code) {
  const auto lines = lines_of(text);
  std::optional<std::vector<std::uint64_t>> summary;
  // Searches from the end, so the last line holding both phrases is the summary, even if earlier
  // output has a similar one. Its first two numbers are taken as passed and failed: "47 tests
  // passed, 2 tests failed" gives 47 and 2.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->find("tests passed") != std::string_view::npos && it->find("tests failed") != std::string_view::npos) {
      summary = numbers_in(*it);
      break;
    }
  }
  if (!summary || summary->size() < 2)
    return single({kName, false, fmt::format("no result line (exit {})", exit_code)}, std::nullopt);

  const std::uint64_t passed = (*summary)[0], failed = (*summary)[1];
  // A non-zero exit code fails the check even when the summary counts no failures.
  if (failed > 0 || exit_code != 0) {
    std::string first_failure;
    for (const auto line : lines) {
      // The summary line contains "failed" too, so it is passed over; otherwise it could be quoted
      // as the first failure.
      if (contains_failed_any_case(line) && line.find("tests failed") == std::string_view::npos) {
        first_failure = fmt::format(": {}", trim(line));
        break;
      }
    }
    // Either count may already be saturated, so the sum is capped as well and cannot wrap to a
    // small total.
    const std::uint64_t total = passed > UINT64_MAX - failed ? UINT64_MAX : passed + failed;
    return single({kName, false, fmt::format("{} of {} tests failed{}", failed, total, first_failure)}, passed);
  }
  return single({kName, true, fmt::format("{} tests passed", passed)}, passed);
}

// The validator runs inside a scenario child, which its parent kills after 240 seconds; the
// validator's own, shorter limit keeps it from outliving that child and lets the step say why.
Outcome run_steinberg(const std::filesystem::path& validator, const std::filesystem::path& bundle,
                      double limit_seconds) {
  platform::ToolOptions options;
  options.timeout_seconds = limit_seconds;
  const auto run = platform::run_tool({validator.string(), bundle.string()}, options);
  if (!run.started)
    return single({kName, false, fmt::format("could not run {}: {}", validator.string(), run.start_error)},
                  std::nullopt);
  // Decided before the output is read, so a run that was cut short is reported as a timeout and
  // not as a missing result line.
  if (run.timed_out) {
    return single({kName, false, fmt::format("stopped after its time limit of {} s, before it gave a result",
                                             num_text(limit_seconds))},
                  std::nullopt);
  }
  const std::string text = utf8_lossy(run.out) + utf8_lossy(run.err);
  // A run ended by a signal becomes -1, so it fails even if a clean summary was printed before the
  // crash.
  const int exit_code = run.signal != 0 ? -1 : run.status;
  return parse_steinberg(text, exit_code);
}

}  // namespace korvel::format
