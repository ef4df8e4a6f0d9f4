#include "report/console.h"

#include <cstdint>

#include <fmt/format.h>

#include "common/cue_items.h"
#include "common/realtime_finding.h"
#include "report/wording.h"

namespace korvel::report {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length in bytes of the white-space character at the start of `s`, or 0 when it starts with
// anything else (an ill-formed byte included).
std::size_t white_space_at(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  std::size_t len = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else {
    return 0;  // every white-space character fits in three bytes
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  return is_white_space(c) ? len : 0;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ws = white_space_at(text.substr(i));
    if (ws > 0) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      i += ws;
    } else {
      word += text[i];
      ++i;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

namespace {

// "vst3-linux" reads "vst3 on linux".
std::string target_words(std::string_view target) {
  std::string shown;
  for (char c : target) {
    if (c == '-')
      shown += " on ";
    else
      shown += c;
  }
  return shown;
}

}  // namespace

std::string header(bool plate, std::size_t features, std::string_view target, std::string_view reference) {
  return fmt::format("tier 1{} \u00b7 {} tests \u00b7 {} (reference: {})", plate ? " and plate" : "", features,
                     target_words(target), reference);
}

std::string group_only_header(std::string_view group, std::size_t features, std::string_view target,
                              std::string_view reference) {
  return fmt::format("{} \u00b7 {} tests \u00b7 {} (reference: {})", group, features, target_words(target), reference);
}

std::string group_header(std::string_view group, std::size_t features) {
  return fmt::format("\n{} \u00b7 {} tests", group, features);
}

std::string group_summary(std::string_view group, const VerdictCount& count) {
  if (count.warnings + count.not_applicable > 0) return fmt::format("{}: {}.", group, count_words(count));
  if (count.failed > 0) return fmt::format("{}: {} of {} scenarios failed.", group, count.failed, count.total());
  return fmt::format("{}: pass. {} scenarios.", group, count.passed);
}

std::string run_summary(const VerdictCount& count, std::string_view seconds) {
  if (count.warnings + count.not_applicable > 0)
    return fmt::format("{}{}, in {} s.", count.failed > 0 ? "" : "local pass. ", count_words(count), seconds);
  if (count.failed > 0) return fmt::format("{} of {} scenarios failed, in {} s.", count.failed, count.total(), seconds);
  return fmt::format("local pass. {} scenarios in {} s.", count.passed, seconds);
}

namespace {

// A verdict's line: "  {word:<6}{name:<26}{detail}", the detail alone for one scenario, else
// after "{n} scenarios · ".
std::string verdict_line(std::string_view word, std::string_view name, std::size_t scenarios, std::string_view detail) {
  if (scenarios <= 1) return fmt::format("  {:<6}{:<26}{}", word, name, detail);
  return fmt::format("  {:<6}{:<26}{} scenarios \u00b7 {}", word, name, scenarios, detail);
}

// Per problem its scenario, its step (when there is one) and "-> {arrow}{message}".
void add_problems(std::vector<std::string>& lines, const std::vector<Problem>& problems, std::string_view arrow) {
  for (const Problem& p : problems) {
    lines.push_back(fmt::format("          {}", p.scenario));
    if (!p.step.empty()) lines.push_back(fmt::format("            {}", p.step));
    lines.push_back(fmt::format("            -> {}{}", arrow, p.message));
  }
}

}  // namespace

std::string_view verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass: return "pass";
    case Verdict::warning: return "warn";
    case Verdict::fail: return "FAIL";
    case Verdict::not_applicable: return "n/a";
  }
  return "FAIL";
}

std::string pass_line(std::string_view name, std::size_t scenarios, std::string_view note) {
  return verdict_line(verdict_word(Verdict::pass), name, scenarios, note);
}

std::string not_applicable_line(std::string_view name, std::size_t scenarios, std::string_view reason) {
  return verdict_line(verdict_word(Verdict::not_applicable), name, scenarios, reason);
}

std::vector<std::string> fail_lines(std::string_view name, std::size_t scenarios,
                                    const std::vector<Problem>& problems) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("  {:<6}{:<26}{} of {} scenarios failed", verdict_word(Verdict::fail), name,
                              problems.size(), scenarios));
  add_problems(lines, problems, "");
  return lines;
}

std::vector<std::string> warn_lines(std::string_view name, std::size_t scenarios, const std::vector<Problem>& warnings) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("  {:<6}{:<26}{} of {} scenarios warned", verdict_word(Verdict::warning), name,
                              warnings.size(), scenarios));
  add_problems(lines, warnings, "");
  return lines;
}

std::vector<std::string> warned_lines(const std::vector<Problem>& warnings) {
  std::vector<std::string> lines;
  add_problems(lines, warnings, "warning: ");
  return lines;
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string& word : words_of(text)) {
    if (line.empty()) {
      line = std::move(word);
    } else if (line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
    } else {
      lines.push_back(std::move(line));
      line = std::move(word);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> advice_lines(const std::vector<Advice>& advices) {
  std::vector<std::string> lines;
  for (const Advice& a : advices) {
    lines.push_back(fmt::format("  {}", a.name));
    if (a.hint) {
      for (const std::string& l : wrap_words(this_build_words(*a.hint), 74)) lines.push_back(fmt::format("    {}", l));
    }
    if (a.docs) lines.push_back(fmt::format("    See docs: {}", *a.docs));
  }
  return lines;
}

std::string lowercase(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> realtime_line(const Json& scenarios) {
  const auto finding = scenarios_realtime_finding(scenarios);
  if (!finding) return std::nullopt;
  return fmt::format("          realtime: {}", *finding);
}

std::optional<std::string> callbacks_line(const Json& scenarios) {
  std::optional<std::string> finding;
  for (const Json& item : cue_items(scenarios, "callbacks")) {
    if (item.contains("finding") && item["finding"].is_string()) finding = item["finding"].get<std::string>();
  }
  if (!finding) return finding;
  return fmt::format("          callbacks: {}", *finding);
}

std::vector<std::string> note_lines(const Json& scenarios) {
  std::vector<std::string> lines;
  for (const std::string& note : scenario_notes(scenarios)) lines.push_back(fmt::format("          note: {}", note));
  return lines;
}

}  // namespace korvel::report
