// Feature files: a small, strict subset of Gherkin read line by line into runnable scenarios.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvel {

// One step line: keyword ("Given", "When", "Then", "And" or "But"), the rest of the line, and its
// 1-based line number in the file.
struct Step {
  std::string keyword;
  std::string text;
  std::size_t line = 0;
};

// One runnable scenario: the background steps come first, and an outline row is already filled in.
struct Scenario {
  std::string name;
  std::vector<std::string> tags;
  std::vector<Step> steps;
};

struct Feature {
  std::string name;
  std::vector<std::string> tags;
  std::optional<std::string> hint;  // from a "# hint:" comment before the Feature line
  std::optional<std::string> docs;  // from a "# docs:" comment before the Feature line
  std::vector<Scenario> scenarios;  // in file order, outlines expanded row by row
};

namespace gherkin {

// Reads one feature file's text. The message names the line at fault; the caller adds the file name.
Result<Feature> parse(std::string_view text);

}  // namespace gherkin
}  // namespace korvel
