// The manual stays true to the program: every built-in feature, enumerated from the program's own
// suite, has its page (the one its "See docs:" line names, embedded for `korvel help <feature>`), and
// every command's help is in the manual as the program prints it.
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/feature_help.h"
#include "cli/usage.h"
#include "common/files.h"
#include "features/gherkin.h"
#include "run/suite.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kDocs = fs::path(KORVEL_SOURCE_DIR) / "docs";

std::vector<SuiteEntry> every_builtin_feature() {
  std::vector<SuiteEntry> all;
  for (const std::span<const SuiteEntry> group : {builtin_suite(), plate_suite(), stress_suite(), claims_suite()})
    all.insert(all.end(), group.begin(), group.end());
  return all;
}

// A scenario's name as written: an outline's rows add " (rate 44100, block 32)" and the like.
std::string written_name(const std::string& name) {
  const std::size_t row = name.find(" (");
  return row == std::string::npos ? name : name.substr(0, row);
}

TEST(Manual, EveryBuiltinFeatureHasThePageItsDocsLineNames) {
  const auto features = every_builtin_feature();
  ASSERT_GE(features.size(), 20u);
  EXPECT_EQ(cli::feature_slugs().size(), features.size());
  static const std::regex address(R"(https://[^\s)]+)");
  for (const SuiteEntry& e : features) {
    SCOPED_TRACE(std::string(e.id));
    const auto feature = gherkin::parse(e.text);
    ASSERT_TRUE(feature.ok()) << feature.message();
    ASSERT_TRUE(feature->docs);
    // The page in the tree is the one the console and the report page name, and the program carries it.
    const auto in_tree = read_file(kDocs / (*feature->docs + ".md"));
    ASSERT_TRUE(in_tree) << "no page docs/" << *feature->docs << ".md";
    const auto page = cli::feature_page(e.id);
    ASSERT_TRUE(page) << "the program carries no page for " << e.id;
    EXPECT_EQ(*page, *in_tree);
    EXPECT_EQ(page->rfind("# " + feature->name + "\n", 0), 0u) << "a page starts with its feature's name";
    for (const char* heading : {"## What it checks", "## Scenarios", "## When it fails", "## Format documentation"})
      EXPECT_THAT(std::string(*page), HasSubstr("\n" + std::string(heading) + "\n")) << heading;
    // Each scenario is on its page, and so is every address of format documentation its file cites.
    for (const auto& scenario : feature->scenarios)
      EXPECT_THAT(std::string(*page), HasSubstr(written_name(scenario.name))) << scenario.name;
    const std::string text(e.text);
    for (std::sregex_iterator m(text.begin(), text.end(), address), end; m != end; ++m)
      EXPECT_THAT(std::string(*page), HasSubstr(m->str()));
  }
}

TEST(Manual, AFeatureIsFoundByItsSlugOrItsName) {
  struct Row {
    const char* asked;
    const char* page;  // the slug whose page it gives, or "" for none
  };
  const Row rows[] = {
      {"cpu-budget", "cpu-budget"},         {"CPU budget", "cpu-budget"},   {"cpu budget", "cpu-budget"},
      {"Silence in, silence out", "silence-in-silence-out"},               {"state-streams", "state-streams"},
      {"Host callback threads", "host-callback-threads"},                 {"plate-reopen", "plate-reopen"},
      {"cpu", ""},                          {"tests/cpu-budget", ""},       {"", ""},
      {"check", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    const auto page = cli::feature_page(row.asked);
    if (std::string(row.page).empty()) {
      EXPECT_FALSE(page);
      continue;
    }
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, *read_file(kDocs / "tests" / (std::string(row.page) + ".md")));
  }
}

// docs/manual/commands/ holds one page per command (or for a few that go together), each with the
// command's help as `korvel help <command>` prints it, in a text block.
TEST(Manual, EveryCommandsHelpIsInTheManualAsPrinted) {
  const fs::path folder = kDocs / "manual" / "commands";
  std::string all;
  std::set<std::string> pages;
  for (const auto& entry : fs::directory_iterator(folder)) {
    pages.insert(entry.path().stem().string());
    all += *read_file(entry.path());
  }
  std::set<std::string> commands;
  for (std::string_view name : cli::command_names()) {
    SCOPED_TRACE(std::string(name));
    commands.insert(std::string(name));
    const auto help = cli::command_help(name);
    ASSERT_TRUE(help);
    EXPECT_NE(all.find("\n" + *help + "\n```\n"), std::string::npos)
        << "docs/manual/commands/ lacks the help of " << name << " as `korvel help " << name << "` prints it:\n"
        << *help;
  }
  for (const std::string& page : pages)
    EXPECT_TRUE(commands.count(page) || page == "README" || page == "help") << "docs/manual/commands/" << page << ".md is no command";
}

// Every link between the documents goes somewhere: a relative link names a file or folder of the tree
// (its "#part" aside), so a page moved or renamed cannot leave a link behind.
TEST(Manual, EveryRelativeLinkOfTheDocumentsResolves) {
  const fs::path root(KORVEL_SOURCE_DIR);
  std::vector<fs::path> documents = {root / "README.md", root / "CONTRIBUTING.md", root / "CHANGELOG.md",
                                     root / "bench" / "RESULTS.md"};
  for (const auto& entry : fs::recursive_directory_iterator(kDocs))
    if (entry.path().extension() == ".md") documents.push_back(entry.path());
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  std::size_t links = 0;
  for (const fs::path& document : documents) {
    const auto text = read_file(document);
    ASSERT_TRUE(text) << document;
    for (std::sregex_iterator m(text->begin(), text->end(), link), end; m != end; ++m) {
      std::string target = (*m)[1].str();
      if (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("#")) continue;
      target = target.substr(0, target.find('#'));
      ++links;
      EXPECT_TRUE(fs::exists(document.parent_path() / target)) << document << " links to " << (*m)[1].str();
    }
  }
  EXPECT_GT(links, 50u);
}

}  // namespace
}  // namespace korvel
