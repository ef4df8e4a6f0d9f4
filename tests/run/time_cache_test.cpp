#include "run/time_cache.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/files.h"
#include "support/scoped.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

const std::string kHash(64, 'a'), kOther(64, 'b');

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(TimeCache, ATimeNotedIsReadByTheNextRunUnderItsOwnKeyOnly) {
  testing::TempFolder t;
  const fs::path file = t / "state" / "korvel" / "scenario-times.json";  // its folders are made
  {
    TimeCache run(file);
    EXPECT_EQ(run.seconds(kHash, "", "editor-open-and-close", 0), std::nullopt);
    run.note(kHash, "", "editor-open-and-close", 0, 107.904);
    run.note(kHash, "0123", "cpu-budget", 1, 2.5);
    EXPECT_EQ(run.seconds(kHash, "", "editor-open-and-close", 0), 107.9);  // this run's own, at once
    ASSERT_TRUE(run.save().ok());
  }
  const TimeCache next(file);
  EXPECT_EQ(next.seconds(kHash, "", "editor-open-and-close", 0), 107.9);
  EXPECT_EQ(next.seconds(kHash, "0123", "cpu-budget", 1), 2.5);
  // Another bundle, class, feature or index is another scenario.
  EXPECT_EQ(next.seconds(kOther, "", "editor-open-and-close", 0), std::nullopt);
  EXPECT_EQ(next.seconds(kHash, "0123", "editor-open-and-close", 0), std::nullopt);
  EXPECT_EQ(next.seconds(kHash, "", "cpu-budget", 1), std::nullopt);
  EXPECT_EQ(next.seconds(kHash, "0123", "cpu-budget", 0), std::nullopt);

  // A cache without a file reads nothing and writes nothing.
  TimeCache none;
  none.note(kHash, "", "cpu-budget", 0, 1);
  EXPECT_EQ(none.seconds(kHash, "", "cpu-budget", 0), std::nullopt);
  EXPECT_TRUE(none.save().ok());
}

TEST(TimeCache, ADamagedOrForeignFileReadsAsEmptyAndIsReplaced) {
  const std::string good = fmt::format(
      R"({{"kind":"korvel-scenario-times","version":1,"bundles":{{"{}":{{"used":5,"times":{{"":{{"x/0":3}}}}}}}}}})", kHash);
  struct Case {
    const char* what;
    std::string text;
    bool x0_read;  // the time of scenario "x/0" is read
  };
  const Case cases[] = {
      {"this cache", good, true},
      {"empty", "", false},
      {"cut short", good.substr(0, good.size() / 2), false},
      {"not an object", "[1, 2]", false},
      {"another kind", R"({"kind":"something-else","version":1,"bundles":{}})", false},
      {"another version", fmt::format(R"({{"kind":"korvel-scenario-times","version":2,"bundles":{{"{}":{{"used":5,"times":{{"":{{"x/0":3}}}}}}}}}})", kHash), false},
      {"bundles of the wrong type", R"({"kind":"korvel-scenario-times","version":1,"bundles":[]})", false},
      {"a time that is no number", fmt::format(R"({{"kind":"korvel-scenario-times","version":1,"bundles":{{"{}":{{"used":5,"times":{{"":{{"x/0":"3"}}}}}}}}}})", kHash), false},
      {"a negative time", fmt::format(R"({{"kind":"korvel-scenario-times","version":1,"bundles":{{"{}":{{"used":5,"times":{{"":{{"x/0":-3}}}}}}}}}})", kHash), false},
      {"times of the wrong type", fmt::format(R"({{"kind":"korvel-scenario-times","version":1,"bundles":{{"{}":{{"used":5,"times":7}}}}}})", kHash), false},
      {"binary", std::string("\0\xff\xfe{", 4), false},
  };
  for (const Case& c : cases) {
    testing::TempFolder t;
    const fs::path file = t / "scenario-times.json";
    write(file, c.text);
    TimeCache run(file);
    EXPECT_EQ(run.seconds(kHash, "", "x", 0).has_value(), c.x0_read) << c.what;
    run.note(kOther, "", "y", 1, 4);
    ASSERT_TRUE(run.save().ok()) << c.what;
    const TimeCache next(file);
    EXPECT_EQ(next.seconds(kOther, "", "y", 1), 4) << c.what;
    EXPECT_EQ(next.seconds(kHash, "", "x", 0).has_value(), c.x0_read) << c.what;
  }
}

TEST(TimeCache, SavingKeepsWhatAnotherRunWroteMeanwhileAndTheLatestBundlesOnly) {
  testing::TempFolder t;
  const fs::path file = t / "scenario-times.json";
  TimeCache first(file), second(file);
  first.note(kHash, "", "a", 0, 1);
  first.note(kHash, "", "b", 0, 2);
  ASSERT_TRUE(first.save().ok());
  second.note(kHash, "", "b", 0, 20);  // the same scenario, later
  second.note(kOther, "", "c", 0, 3);
  ASSERT_TRUE(second.save().ok());
  const TimeCache read(file);
  EXPECT_EQ(read.seconds(kHash, "", "a", 0), 1);
  EXPECT_EQ(read.seconds(kHash, "", "b", 0), 20);
  EXPECT_EQ(read.seconds(kOther, "", "c", 0), 3);

  // Past the bundles it keeps, the ones used longest ago go.
  Json older = Json::object();
  for (int i = 0; i < 4; ++i) older[fmt::format("h{}", i)] = Json{{"used", 10 + i}, {"times", {{"", {{"a/0", i}}}}}};
  const Json newer{{"h0", Json{{"used", 99}, {"times", {{"", {{"b/0", 7}}}}}}}};
  const Json kept = time_cache_detail::merged(older, newer, 3);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept.contains("h0"));  // used last, by the newer run
  EXPECT_FALSE(kept.contains("h1"));
  EXPECT_EQ(kept["h0"]["times"][""], (Json{{"a/0", 0}, {"b/0", 7}}));
  EXPECT_EQ(time_cache_detail::merged(older, newer, 10).size(), 4u);
}

}  // namespace
}  // namespace korvel
