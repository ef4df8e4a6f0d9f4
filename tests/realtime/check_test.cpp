// The real-time watch end to end: korvel checks a custom feature that asks for it, on Faulty
// in each of its real-time modes and on the clean fixtures.
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "integration/korvel_run.h"
#include "platform/realtime.h"

namespace {

using korvel::Json;
namespace testing = korvel::testing;

constexpr const char* kFeature = R"(Feature: Real-time safety

  Scenario: Nothing blocks the audio thread
    Given the plug-in is loaded
    And it runs at 48000 Hz with 256-sample blocks
    When 0.5 seconds are rendered with a tone in and a chord held
    Then nothing was allocated, locked or blocked while audio ran
)";

// The "realtime" items of every cue of a journal.
std::vector<Json> realtime_items(const Json& journal) {
  std::vector<Json> out;
  for (const Json& feature : journal.value("features", Json::array()))
    for (const Json& scenario : feature.value("scenarios", Json::array()))
      for (const Json& cue : scenario.value("cues", Json::array()))
        for (const Json& item : cue.value("data", Json::array()))
          if (item.value("kind", "") == "realtime") out.push_back(item);
  return out;
}

struct Checked {
  korvel::platform::ToolRun run;
  Json journal;
};

Checked check_feature(const std::string& bundle, const std::string& mode) {
  testing::TempFolder folder;
  std::filesystem::create_directory(folder / "features");
  std::ofstream(folder / "features/realtime.feature") << kFeature;
  const auto journal = folder / "journal.json";
  Checked out{testing::run_korvel({"check", testing::fixture(bundle).string(), "--features",
                                   (folder / "features").string(), "--json", journal.string()},
                                  {{"FAULTY_MODE", mode}}),
              nullptr};
  if (auto text = korvel::read_file(journal)) out.journal = Json::parse(*text, nullptr, false);
  return out;
}

TEST(RealtimeCheck, EachFaultyModeIsCaughtWithItsKindAndItsFunction) {
  struct Case {
    const char* mode;
    const char* key;
    const char* words;
    const char* function;
    int per_block;
  };
  const Case cases[] = {
      {"alloc-in-process", "alloc", "allocations", "RealtimeMisuse::grow_scratch()", 1},
      {"lock-in-process", "lock", "lock waits", "RealtimeMisuse::wait_for_lock()", 1},
      {"sleep-in-process", "sleep", "sleeps", "RealtimeMisuse::nap()", 1},
      {"file-in-process", "file", "file calls", "RealtimeMisuse::log_block()", 3},  // open, write, close
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Checked r = check_feature("Faulty", c.mode);
    if (std::string(c.key) == "alloc" && !korvel::platform::realtime::watches(korvel::platform::realtime::Kind::alloc)) {
      continue;  // the sanitizer build watches no allocation (its korvel neither)
    }
    EXPECT_EQ(r.run.status, 1) << r.run.out << r.run.err;
    // The step fails with the count and the site; the console adds its warning line.
    const std::string site = std::string("first from Faulty.so: korvel::plugins::faulty::") + c.function;
    const std::string counted = fmt::format("-> {} {}", 94 * c.per_block, c.words);
    EXPECT_NE(r.run.out.find(counted), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("          realtime: "), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find(site), std::string::npos) << r.run.out;

    const auto items = realtime_items(r.journal);
    ASSERT_EQ(items.size(), 1u);
    const Json& item = items[0];
    EXPECT_EQ(item["counts"][c.key], 94 * c.per_block);  // 0.5 s in 256-sample blocks
    EXPECT_EQ(item["blocks_hit"], 94);                            // every one of them
    EXPECT_EQ(item["blocks_of"], 94);
    ASSERT_FALSE(item["sites"].empty());
    EXPECT_EQ(item["sites"][0]["kind"], c.key);
    EXPECT_EQ(item["sites"][0]["module"], "Faulty.so");
    EXPECT_NE(item["sites"][0]["symbol"].get<std::string>().find(c.function), std::string::npos);
  }
}

TEST(RealtimeCheck, TheCleanFixturesMakeNoCallInAnyRender) {
  for (const char* bundle : {"Gain", "Synth"}) {
    SCOPED_TRACE(bundle);
    // The custom step, then renders of the built-in features (settles, sweeps, repeated runs).
    const Checked custom = check_feature(bundle, "");
    EXPECT_EQ(custom.run.status, 0) << custom.run.out << custom.run.err;
    EXPECT_NE(custom.run.out.find("no allocation, lock or blocking call in 94 blocks"), std::string::npos)
        << custom.run.out;

    const testing::CheckRun builtin =
        testing::check(testing::fixture(bundle), {"parameter-fuzz", "rate-and-buffer-sweep", "cpu-budget"});
    EXPECT_EQ(builtin.run.status, 0) << builtin.run.out;
    EXPECT_EQ(builtin.run.out.find("realtime: "), std::string::npos) << builtin.run.out;
    const auto items = realtime_items(builtin.journal);
    EXPECT_GE(items.size(), 11u);
    for (const Json& item : items) EXPECT_EQ(item["calls"], 0) << item.dump();
  }
}

}  // namespace
