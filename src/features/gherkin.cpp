#include "features/gherkin.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"

namespace korvel::gherkin {

namespace {

enum class Section { none, background, scenario, examples };

constexpr std::array<std::string_view, 5> kKeywords = {"Given", "When", "Then", "And", "But"};

// A Scenario Outline before it is expanded.
struct Outline {
  std::string name;
  std::vector<std::string> tags;
  std::vector<Step> steps;
  std::vector<std::string> header;  // empty until the first table row
  std::vector<std::vector<std::string>> rows;
};

// A plain scenario being built, with the number of background steps it started with.
struct Building {
  Scenario scenario;
  std::size_t background_steps = 0;
};

// The file's lines: split at each line feed, a carriage return before the line feed dropped. A line
// feed ends a line; it does not start an empty one after the last.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t b = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > b) out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

// "| a | b |" gives "a" and "b": every leading and trailing bar goes, the rest splits at bars.
std::vector<std::string> cells(std::string_view line) {
  line = trim(line);
  while (!line.empty() && line.front() == '|') line.remove_prefix(1);
  while (!line.empty() && line.back() == '|') line.remove_suffix(1);
  std::vector<std::string> out;
  for (const auto& cell : split(line, '|')) out.emplace_back(trim(cell));
  return out;
}

// Puts a row's cells in place of "<header>" in one pass over the step text; where two headers could
// match at one place the earlier column wins. A cell's own text is never looked at again, so a cell
// that holds "<other>" stays as written and a row cannot make a step grow beyond cell times length.
std::string fill(std::string_view text, const std::vector<std::string>& header, const std::vector<std::string>& row) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '<') {
      for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string_view h = header[c];
        const std::string_view at = text.substr(i + 1);
        if (at.size() > h.size() && at.substr(0, h.size()) == h && at[h.size()] == '>') {
          out += row[c];
          i += h.size() + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// One scenario per Examples row, in row order.
Status expand(const Outline& outline, const std::vector<Step>& background, std::vector<Scenario>& into) {
  for (const auto& row : outline.rows) {
    if (row.size() != outline.header.size())
      return error(fmt::format("the outline \"{}\" has an Examples row of the wrong width", outline.name));
    std::vector<std::string> columns;
    for (std::size_t c = 0; c < row.size(); ++c) columns.push_back(fmt::format("{} {}", outline.header[c], row[c]));
    Scenario s;
    s.name = fmt::format("{} ({})", outline.name, fmt::join(columns, ", "));
    s.tags = outline.tags;
    s.steps = background;
    for (const auto& step : outline.steps) s.steps.push_back(Step{step.keyword, fill(step.text, outline.header, row), step.line});
    into.push_back(std::move(s));
  }
  return {};
}

class Parser {
 public:
  Status take(std::size_t n, std::string_view raw);
  Status close(std::size_t n);
  Result<Feature> finish(std::size_t last_line);

 private:
  Feature feature_;
  bool seen_feature_ = false;
  Section section_ = Section::none;
  std::vector<Step> background_;
  std::optional<Building> scenario_;
  std::optional<Outline> outline_;
  std::vector<std::string> tags_;
  std::optional<std::string> hint_;
  std::optional<std::string> docs_;
};

Status Parser::take(std::size_t n, std::string_view raw) {
  const std::string_view line = trim(raw);
  if (line.empty()) return {};

  if (line.front() == '@') {
    for (auto& w : words(line)) tags_.push_back(std::move(w));
    return {};
  }
  if (line.front() == '#') {
    const std::string_view rest = trim(line.substr(1));
    if (rest.size() > 4 && starts_with(rest, "hint:")) hint_ = std::string(trim(rest.substr(5)));
    if (rest.size() > 4 && starts_with(rest, "docs:")) docs_ = std::string(trim(rest.substr(5)));
    return {};
  }
  if (starts_with(line, "Feature:")) {
    if (seen_feature_) return error(fmt::format("line {}: a second Feature in one file", n));
    seen_feature_ = true;
    feature_.name = std::string(trim(line.substr(8)));
    feature_.tags = std::exchange(tags_, {});
    feature_.hint = hint_;
    feature_.docs = docs_;
    return {};
  }
  if (!seen_feature_) return error(fmt::format("line {}: text before the Feature line", n));

  if (starts_with(line, "Background:")) {
    if (auto s = close(n); !s) return s;
    section_ = Section::background;
    return {};
  }
  if (starts_with(line, "Scenario Outline:")) {
    if (auto s = close(n); !s) return s;
    outline_ = Outline{std::string(trim(line.substr(17))), std::exchange(tags_, {}), {}, {}, {}};
    section_ = Section::scenario;
    return {};
  }
  if (starts_with(line, "Scenario:")) {
    if (auto s = close(n); !s) return s;
    scenario_ = Building{Scenario{std::string(trim(line.substr(9))), std::exchange(tags_, {}), background_},
                         background_.size()};
    section_ = Section::scenario;
    return {};
  }
  if (starts_with(line, "Examples:")) {
    if (!outline_) return error(fmt::format("line {}: Examples outside a Scenario Outline", n));
    section_ = Section::examples;
    return {};
  }
  if (line.front() == '|') {
    if (!outline_ || section_ != Section::examples) return error(fmt::format("line {}: a table row outside Examples", n));
    auto row = cells(line);
    if (outline_->header.empty())
      outline_->header = std::move(row);
    else
      outline_->rows.push_back(std::move(row));
    return {};
  }
  for (const std::string_view keyword : kKeywords) {
    if (line.size() > keyword.size() && starts_with(line, keyword) && line[keyword.size()] == ' ') {
      Step step{std::string(keyword), std::string(trim(line.substr(keyword.size() + 1))), n};
      if (section_ == Section::background)
        background_.push_back(std::move(step));
      else if (section_ == Section::scenario && scenario_)
        scenario_->scenario.steps.push_back(std::move(step));
      else if (section_ == Section::scenario && outline_)
        outline_->steps.push_back(std::move(step));
      else
        return error(fmt::format("line {}: a step outside a scenario", n));
      return {};
    }
  }
  if (section_ == Section::none) return {};  // the feature's description
  return error(fmt::format("line {}: not understood: \"{}\"", n, line));
}

// Ends the scenario or outline under construction; `n` is the line that ends it.
Status Parser::close(std::size_t n) {
  if (scenario_) {
    Building b = std::move(*scenario_);
    scenario_.reset();
    if (b.scenario.steps.size() == b.background_steps)
      return error(fmt::format("line {}: the scenario \"{}\" has no steps", n, b.scenario.name));
    feature_.scenarios.push_back(std::move(b.scenario));
  }
  if (outline_) {
    Outline o = std::move(*outline_);
    outline_.reset();
    if (o.rows.empty()) return error(fmt::format("line {}: the outline \"{}\" has no Examples rows", n, o.name));
    // Without steps of its own every row would be a scenario that checks nothing and passes.
    if (o.steps.empty()) return error(fmt::format("line {}: the outline \"{}\" has no steps", n, o.name));
    if (auto s = expand(o, background_, feature_.scenarios); !s) return s;
  }
  return {};
}

Result<Feature> Parser::finish(std::size_t last_line) {
  if (auto s = close(last_line); !s) return error(s.message());
  if (!seen_feature_) return error("no Feature line");
  if (feature_.scenarios.empty()) return error(fmt::format("the feature \"{}\" has no scenarios", feature_.name));
  return std::move(feature_);
}

}  // namespace

Result<Feature> parse(std::string_view text) {
  const auto lines = lines_of(text);
  Parser parser;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto s = parser.take(i + 1, lines[i]); !s) return error(s.message());
  }
  return parser.finish(lines.size());
}

}  // namespace korvel::gherkin
