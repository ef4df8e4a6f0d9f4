#include "cli/feature_help.h"

#include <span>

#include "docs/embedded.h"
#include "features/gherkin.h"
#include "run/suite.h"

namespace korvel::cli {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<SuiteEntry> every_feature() {
  std::vector<SuiteEntry> all;
  for (const std::span<const SuiteEntry> group : {builtin_suite(), plate_suite(), stress_suite(), claims_suite()})
    all.insert(all.end(), group.begin(), group.end());
  return all;
}

}  // namespace

std::vector<std::string> feature_slugs() {
  std::vector<std::string> slugs;
  for (const SuiteEntry& e : every_feature()) slugs.emplace_back(e.id);
  return slugs;
}

std::optional<std::string_view> feature_page(std::string_view name) {
  const std::string wanted = lower(name);
  for (const SuiteEntry& e : every_feature()) {
    const auto feature = gherkin::parse(e.text);
    if (wanted != e.id && !(feature.ok() && lower(feature->name) == wanted)) continue;
    const std::string_view page = docs_files::file("tests/" + std::string(e.id) + ".md");
    if (page.empty()) return std::nullopt;
    return page;
  }
  return std::nullopt;
}

}  // namespace korvel::cli
