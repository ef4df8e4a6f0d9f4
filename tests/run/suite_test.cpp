#include "run/suite.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "cli/init.h"
#include "common/text.h"
#include "rig/step_table.h"
#include "run/stress_group.h"
#include "support/scoped.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ids_of(std::span<const SuiteEntry> entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.emplace_back(e.id);
  return out;
}

std::vector<std::string> ids_of(const FeatureList& list) {
  std::vector<std::string> out;
  for (const auto& [id, feature] : list) out.push_back(id);
  return out;
}

const std::vector<std::string> kBuiltinIds = {
    "scan-and-load",         "parameter-fuzz", "state-round-trip",      "rate-and-buffer-sweep", "nan-and-denormal",
    "silence-in-silence-out", "cpu-budget",    "editor-open-and-close", "offline-determinism",   "format-validator"};
const std::vector<std::string> kPlateIds = {"plate-file", "plate-knobs", "plate-reopen"};

TEST(BuiltinSuite, HoldsTheFixedIdsInOrder) {
  EXPECT_EQ(ids_of(builtin_suite()), kBuiltinIds);
  EXPECT_EQ(ids_of(plate_suite()), kPlateIds);
  EXPECT_EQ(kSuiteName, "tier1");
  EXPECT_EQ(kSuiteVersion, "1");
}

// The built-in texts are the files of suite/, and every byte of them is hashed: a journal names its
// suite by the hash, so a changed text is a new suite. The numbers are written here, not computed.
TEST(BuiltinSuite, TheHashesOfTheFeatureFilesAreTheOnesWrittenHere) {
  struct Row {
    const char* files;
    std::string hash;
    const char* expected;
  };
  const Row rows[] = {
      {"suite/tier1", builtin_suite_hash(false), "b198fd4476bbe8718a3044e62218441fcd4d2d173a7fe92f4d326e33543f763c"},
      {"suite/tier1 and suite/plate", builtin_suite_hash(true),
       "5885f24d0ecbe76c4640a0f08907686137fe0a111e6de9ee3d4cbd0f537f9158"},
      {"suite/stress", stress_hash(), "69c4e905b8d02c7d18368246502114578b043ec696ce69723489a88ce130a349"},
      {"suite/claims", group_hash("claims"), "9426587089d7e5812c1d4da94a6c51bbc7502b1b81b24c04ca1caa16cc60790c"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.hash, row.expected)
        << "a feature file of " << row.files << " changed, so its hash did: every journal names its suite by this "
        << "hash. If the change is meant, it is a new suite: write the new hash here (and raise kSuiteVersion for "
        << "tier1).";
  }
}

// Each text: a hint line, a docs line naming the test, then a body indented by two, four or six
// spaces by kind, every line ended by a line feed; it parses and every step is in the vocabulary.
void check_text(const SuiteEntry& e) {
  SCOPED_TRACE(std::string(e.id));
  ASSERT_TRUE(ends_with(e.text, "\n"));
  EXPECT_EQ(e.text.find('\r'), std::string_view::npos);
  EXPECT_EQ(e.text.find("\n\n\n"), std::string_view::npos);
  auto lines = split(e.text, '\n');
  lines.pop_back();
  ASSERT_GE(lines.size(), 5u);
  ASSERT_TRUE(starts_with(lines[0], "# hint: "));
  EXPECT_EQ(lines[1], "# docs: tests/" + std::string(e.id));
  EXPECT_TRUE(starts_with(lines[2], "Feature: "));
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    EXPECT_NE(l.back(), ' ') << "trailing space, line " << i + 1;
    const std::string_view body = trim(l);
    std::size_t indent = 2;
    if (starts_with(body, "Given ") || starts_with(body, "When ") || starts_with(body, "Then ") ||
        starts_with(body, "And ") || starts_with(body, "But ") || body == "Examples:")
      indent = 4;
    else if (starts_with(body, "|"))
      indent = 6;
    EXPECT_EQ(l.find_first_not_of(' '), indent) << "line " << i + 1 << ": " << l;
  }

  const auto feature = gherkin::parse(e.text);
  ASSERT_TRUE(feature.ok()) << feature.message();
  EXPECT_EQ(feature->hint, lines[0].substr(8));
  EXPECT_EQ(feature->docs, "tests/" + std::string(e.id));
  for (const auto& scenario : feature->scenarios) {
    for (const auto& step : scenario.steps) EXPECT_TRUE(steps::matches(step.text)) << step.text;
  }
}

TEST(BuiltinSuite, EveryTextIsWellFormed) {
  for (const auto& e : builtin_suite()) check_text(e);
  for (const auto& e : plate_suite()) check_text(e);
}

TEST(BuiltinSuite, TheSweepOutlineExpandsRowByRow) {
  const auto list = select_features(std::nullopt, false);
  ASSERT_TRUE(list.ok()) << list.message();
  const Feature& sweep = (*list)[3].second;
  ASSERT_EQ(sweep.scenarios.size(), 8u);
  EXPECT_EQ(sweep.scenarios[0].name, "It renders cleanly (rate 44100, block 32)");
  EXPECT_EQ(sweep.scenarios[7].name, "It renders cleanly (rate 96000, block 1024)");
  EXPECT_EQ(sweep.scenarios[0].steps[1].text, "it runs at 44100 Hz with 32-sample blocks");
}

// A fresh folder under the system's temporary folder, removed afterwards.
class InFolder : public ::testing::Test {
 protected:
  ::korvel::testing::TempFolder folder_;
  const fs::path dir_ = folder_.path();

  void put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(write_file_atomic(dir_ / name, text).ok());
  }
  static std::string minimal(const std::string& step = "the plug-in is loaded") {
    return "Feature: f\n  Scenario: s\n    Given " + step + "\n";
  }
};

using SelectFeatures = InFolder;

TEST_F(SelectFeatures, BuiltinsThenPlates) {
  const auto plain = select_features(std::nullopt, false);
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(ids_of(*plain), kBuiltinIds);
  const auto plated = select_features(std::nullopt, true);
  ASSERT_TRUE(plated.ok()) << plated.message();
  auto expected = kBuiltinIds;
  expected.insert(expected.end(), kPlateIds.begin(), kPlateIds.end());
  EXPECT_EQ(ids_of(*plated), expected);
}

TEST_F(SelectFeatures, CustomFilesSortedByPathWithNumberedPrefixesDropped) {
  put("2-a.feature", minimal());
  put("10-b.feature", minimal());
  put("123.feature", minimal());
  put("x.FEATURE", "not read");
  put("notes.txt", "not read");
  put("feature", "not read");
  fs::create_directory(dir_ / "sub");
  put("sub/deeper.feature", "not read");

  const auto list = select_features(dir_, false);
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(ids_of(*list), (std::vector<std::string>{"b", "", "a"}));

  const auto plated = select_features(dir_, true);
  ASSERT_TRUE(plated.ok()) << plated.message();
  EXPECT_EQ(ids_of(*plated), (std::vector<std::string>{"b", "", "a", "plate-file", "plate-knobs", "plate-reopen"}));
}

TEST_F(SelectFeatures, AFolderWithoutFeatureFilesGivesAnEmptyList) {
  put("readme.md", "nothing here");
  const auto list = select_features(dir_, false);
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_TRUE(list->empty());
}

TEST_F(SelectFeatures, RefusesUnreadableAndUnparsableFiles) {
  const auto missing = select_features(dir_ / "none", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), (dir_ / "none").string() + ": No such file or directory");

  fs::create_directory(dir_ / "01-d.feature");
  const auto folder_named_like_a_file = select_features(dir_, false);
  ASSERT_FALSE(folder_named_like_a_file.ok());
  EXPECT_EQ(folder_named_like_a_file.message(), (dir_ / "01-d.feature").string() + ": Is a directory");
  fs::remove(dir_ / "01-d.feature");

  put("05-broken.feature", "Feature: f\n  Scenario: s\n    Given x\n    stray words\n");
  const auto broken = select_features(dir_, false);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.message(), "broken.feature: line 4: not understood: \"stray words\"");
}

TEST_F(SelectFeatures, ListsEveryStepOutsideTheVocabularyAndRunsNothing) {
  put("a-x.feature",
      "# hint: h\n"
      "Feature: x\n"
      "\n"
      "  Scenario: loud\n"
      "    Given the plug-in is loaded\n"
      "    When 2 seconds of silence are rendered\n"
      "    Then the output is quiet\n"
      "\n"
      "  Scenario Outline: o\n"
      "    Given the plug-in runs at <rate>\n"
      "    Examples:\n"
      "      | rate |\n"
      "      | 1    |\n");
  put("b-y.feature", minimal());
  const auto list = select_features(dir_, false);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.message(),
            "steps that are not in the vocabulary (nothing was run):\n"
            "  a-x.feature line 7: Then the output is quiet\n"
            "  a-x.feature line 10: Given the plug-in runs at 1");
}

TEST_F(SelectFeatures, FailingEndsTheProcessWithStatusTwo) {
  EXPECT_EXIT(features(dir_ / "none", false), ::testing::ExitedWithCode(2),
              "^korvel: .*none: No such file or directory\n$");
}

using InitCommand = InFolder;

struct Printed {
  int status;
  std::string out;
  std::string err;
};

Printed init(const std::vector<std::string>& args) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Printed p;
  p.status = init_command(args);
  p.out = ::testing::internal::GetCapturedStdout();
  p.err = ::testing::internal::GetCapturedStderr();
  return p;
}

void expect_the_ten(const fs::path& folder) {
  const auto entries = builtin_suite();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const fs::path file = folder / ((i < 9 ? "0" : "") + std::to_string(i + 1) + "-" + std::string(entries[i].id) + ".feature");
    const auto text = read_file(file);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text, entries[i].text) << file;
  }
}

TEST_F(InitCommand, WritesTheTenIntoANewFolderThatRunsAsTheBuiltins) {
  const fs::path folder = dir_ / "a" / "b";
  const auto p = init({folder.string()});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out, "wrote 10 tests to " + folder.string() + "\nrun them with: korvel check <bundle.vst3> --features " +
                       folder.string() + "\n");
  expect_the_ten(folder);

  const auto list = select_features(folder, false);
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(ids_of(*list), kBuiltinIds);
}

TEST_F(InitCommand, RefusesWithoutAFolder) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--force", "x"}}) {
    const auto p = init(args);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.err, "korvel: init needs a folder to write the tests to\n");
    EXPECT_EQ(p.out, "");
  }
}

TEST_F(InitCommand, RefusesAFileAndAFolderThatCannotBeMade) {
  put("plain", "x");
  const std::string file = (dir_ / "plain").string();
  auto p = init({file, "--force"});
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "korvel: " + file + " is a file\n");

  p = init({file + "/sub"});
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "korvel: " + file + "/sub: Not a directory\n");
}

TEST_F(InitCommand, KeepsExistingFeatureFilesUnlessForced) {
  put("mine.feature", minimal());
  put("other.FEATURE", "x");
  auto p = init({dir_.string()});
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "korvel: " + dir_.string() +
                       " already holds 1 .feature files; nothing was written (--force overwrites the ten)\n");
  EXPECT_FALSE(fs::exists(dir_ / "01-scan-and-load.feature"));

  put("07-cpu-budget.feature", "changed by hand");
  p = init({dir_.string(), "--force"});
  EXPECT_EQ(p.status, 0) << p.err;
  expect_the_ten(dir_);
  EXPECT_EQ(*read_file(dir_ / "mine.feature"), minimal());
  EXPECT_EQ(*read_file(dir_ / "other.FEATURE"), "x");

  p = init({dir_.string(), "--force"});
  EXPECT_EQ(p.status, 0) << p.err;
  expect_the_ten(dir_);
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir_)) count += e.path().extension() == ".feature";
  EXPECT_EQ(count, 11u);
}

TEST_F(InitCommand, StopsAtTheFirstFileItCannotWrite) {
  fs::create_directory(dir_ / "03-state-round-trip.feature");
  const auto p = init({dir_.string(), "--force"});
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.err, "korvel: " + (dir_ / "03-state-round-trip.feature").string() + ": Is a directory\n");
  EXPECT_TRUE(fs::exists(dir_ / "02-parameter-fuzz.feature"));
  EXPECT_FALSE(fs::exists(dir_ / "04-rate-and-buffer-sweep.feature"));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Every text of a group is tagged with it, has its hint, names each of `addresses` (the format
// documentation it rests on), and uses the vocabulary alone.
void expect_group_texts(std::span<const SuiteEntry> entries, std::string_view group,
                        std::initializer_list<const char*> addresses) {
  ASSERT_FALSE(entries.empty());
  for (const SuiteEntry& e : entries) {
    SCOPED_TRACE(std::string(e.id));
    const auto feature = gherkin::parse(e.text);
    ASSERT_TRUE(feature.ok()) << feature.message();
    EXPECT_EQ(group_of(*feature), group);
    EXPECT_TRUE(feature->hint.has_value());
    for (const char* address : addresses)
      EXPECT_NE(std::string_view(e.text).find(address), std::string_view::npos) << address;
    for (const Scenario& s : feature->scenarios)
      for (const Step& step : s.steps) EXPECT_TRUE(steps::matches(step.text)) << step.text;
  }
}

// Each claims feature cites the documentation of every format it holds a plug-in to.
TEST(ClaimsSuite, EveryTextIsTaggedWellFormedCitesEachFormatAndIsInTheVocabulary) {
  const std::vector<std::string> ids = ids_of(claims_suite());
  for (const char* id : {"latency", "tail", "bypass", "silence-flags", "sample-accurate-changes", "sample-rates",
                         "real-time-claim"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  expect_group_texts(claims_suite(), kClaimsGroup, {});
  // What each cites of a format that has the claim: VST3 and CLAP make no real-time claim of their
  // own, and LV2 has no tail or silence marks to report.
  constexpr const char* kVst3 = "https://steinbergmedia.github.io/vst3_";
  constexpr const char* kClap = "https://github.com/free-audio/clap/blob/main/include/clap/";
  constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core";
  const std::map<std::string_view, std::vector<const char*>> cites = {
      {"latency", {kVst3, kClap, kLv2}},       {"tail", {kVst3, kClap}},
      {"bypass", {kVst3, kClap, kLv2}},        {"silence-flags", {kVst3, kClap}},
      {"sample-accurate-changes", {kVst3, kClap, kLv2}}, {"sample-rates", {kVst3, kClap, kLv2}},
      {"real-time-claim", {kLv2}},
  };
  for (const SuiteEntry& e : claims_suite()) {
    SCOPED_TRACE(std::string(e.id));
    ASSERT_TRUE(cites.contains(e.id));
    for (const char* address : cites.at(e.id))
      EXPECT_NE(std::string_view(e.text).find(address), std::string_view::npos) << address;
  }
}

TEST(StressSuite, EveryTextIsTaggedWellFormedAndInTheVocabulary) {
  // Each names the page of the format's documentation that allows what it does.
  expect_group_texts(stress_suite(), kStressGroup, {"https://steinbergmedia.github.io/vst3_dev_portal/"});
  for (const SuiteEntry& e : builtin_suite()) EXPECT_EQ(group_of(*gherkin::parse(e.text)), "") << e.id;
}

// Which failures warn is the text's own: a tag on the scenario or on its feature names the kind.
TEST(WarningTags, NameTheKindOfFailureThatWarnsInAScenarioOrAFeature) {
  const auto parsed = gherkin::parse(
      "@stress @warning:damaged-state\nFeature: F\n  Scenario: A\n    Given the plug-in is loaded\n\n"
      "  @warning:state-in-pieces\n  Scenario: B\n    Given the plug-in is loaded\n");
  ASSERT_TRUE(parsed) << parsed.message();
  const Feature& f = *parsed;
  EXPECT_TRUE(warns_on(f, f.scenarios[0], "damaged-state"));
  EXPECT_FALSE(warns_on(f, f.scenarios[0], "state-in-pieces"));
  EXPECT_TRUE(warns_on(f, f.scenarios[1], "state-in-pieces"));
  EXPECT_TRUE(warns_on(f, f.scenarios[1], "damaged-state"));
  for (const char* kind : {"", "damaged", "damaged-state-x", "warning:damaged-state"})
    EXPECT_FALSE(warns_on(f, f.scenarios[1], kind)) << kind;

  // The certification suite declares none: its scenarios pass or fail as its text says.
  for (const SuiteEntry& e : builtin_suite())
    EXPECT_EQ(std::string_view(e.text).find(kWarningTag), std::string_view::npos) << e.id;
  // The stress group's state feature declares both of its kinds, one to a scenario.
  for (const SuiteEntry& e : stress_suite()) {
    if (e.id != std::string_view("state-streams")) continue;
    const Feature state = *gherkin::parse(e.text);
    EXPECT_TRUE(warns_on(state, state.scenarios[0], "state-in-pieces"));
    EXPECT_TRUE(warns_on(state, state.scenarios[1], "damaged-state"));
    EXPECT_FALSE(warns_on(state, state.scenarios[0], "damaged-state"));
  }
}

TEST_F(SelectFeatures, TheStressGroupComesLastAndOnlyWhenAskedFor) {
  const auto with = select_features(std::nullopt, true, true);
  ASSERT_TRUE(with.ok()) << with.message();
  auto expected = kBuiltinIds;
  expected.insert(expected.end(), kPlateIds.begin(), kPlateIds.end());
  for (const auto& id : ids_of(stress_suite())) expected.push_back(id);
  for (const auto& id : ids_of(claims_suite())) expected.push_back(id);  // the claims after the stress group
  EXPECT_EQ(ids_of(*with), expected);
  // A custom folder holds its own stress features: the built-in ones are not added to it.
  put("a.feature", minimal());
  const auto custom = select_features(dir_, false, true);
  ASSERT_TRUE(custom.ok()) << custom.message();
  EXPECT_EQ(ids_of(*custom), std::vector<std::string>{"a"});
}

TEST_F(InitCommand, WithClaimsWritesTheClaimsFeaturesAfterTheStressOnes) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string_view> groups;
  };
  const Case cases[] = {
      {{"--claims"}, {"", "claims"}},
      {{"--claims", "--stress"}, {"", "stress", "claims"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args{dir_.string(), "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    const auto p = init(args);
    EXPECT_EQ(p.status, 0) << p.err;
    const auto list = select_features(dir_, false);
    ASSERT_TRUE(list.ok()) << list.message();
    // The groups in their order: the ten, then each group's features whole.
    std::vector<std::string_view> seen;
    for (const auto& [id, feature] : *list)
      if (seen.empty() || seen.back() != group_of(feature)) seen.push_back(group_of(feature));
    EXPECT_EQ(seen, c.groups);
    EXPECT_EQ(ids_of(*list).back(), "real-time-claim");
  }
}

TEST_F(InitCommand, WithStressWritesTheStressFeaturesAfterTheTen) {
  const auto p = init({dir_.string(), "--stress"});
  EXPECT_EQ(p.status, 0) << p.err;
  const std::size_t total = builtin_suite().size() + stress_suite().size();
  EXPECT_EQ(p.out.substr(0, p.out.find('\n')), "wrote " + std::to_string(total) + " tests to " + dir_.string());
  expect_the_ten(dir_);
  const auto list = select_features(dir_, false);
  ASSERT_TRUE(list.ok()) << list.message();
  std::vector<std::string> groups;
  for (const auto& [id, feature] : *list) groups.emplace_back(group_of(feature));
  std::vector<std::string> expected(builtin_suite().size(), "");
  expected.resize(total, std::string(kStressGroup));
  EXPECT_EQ(groups, expected);
  auto ids = kBuiltinIds;
  for (const auto& id : ids_of(stress_suite())) ids.push_back(id);
  EXPECT_EQ(ids_of(*list), ids);
}

}  // namespace
}  // namespace korvel
