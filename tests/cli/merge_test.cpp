// `korvel merge` refusing what it cannot join: one line on standard error, status 2, and neither
// output file written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/json.h"
#include "integration/korvel_run.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A shard's aggregate journal holding one report per bundle name (class "C1" each).
Json shard(const std::vector<std::string>& bundles, int schema = 1) {
  Json reports = Json::array();
  for (const auto& b : bundles)
    reports.push_back(Json{{"bundle", b}, {"class", Json{{"id", "C1"}}}, {"failed", 0}, {"passed", 1},
                           {"features", Json::array()}});
  return Json{{"kind", "aggregate"}, {"reports", reports}, {"schema_version", schema}, {"seconds", 1.0},
              {"target", "vst3-linux"}, {"tool", "korvel-verify"}, {"bundles", bundles.size()}, {"failed_bundles", 0}};
}

TEST(Merge, BadInputIsOneLineStatusTwoAndNothingWritten) {
  TempFolder t;
  auto put = [&](const std::string& name, const std::string& text) {
    EXPECT_TRUE(write_file_atomic(t / name, text));
    return (t / name).string();
  };
  const std::string a = put("a.json", shard({"p/A.vst3"}).dump());
  const std::string b = put("b.json", shard({"p/B.vst3", "p/A.vst3"}).dump());
  const std::string other = put("other.json", shard({"p/C.vst3"}, 2).dump());
  const std::string foreign = put("foreign.json", Json{{"schema_version", 1}, {"version", "1.0.0"}}.dump());
  const std::string broken = put("broken.json", "{\"kind\": ");
  const std::string out = (t / "merged.json").string(), xml = (t / "merged.xml").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // after "korvel: "
  } cases[] = {
      {{"--json", out}, "merge needs one journal or more (korvel check <folder> --shard K/N --json <file> writes one)"},
      {{a}, "merge needs --json <file>, the aggregate journal it writes"},
      {{a, "--json"}, "--json needs a value"},
      {{a, "--json", out, "--pdf", "x"}, "unknown option --pdf"},
      {{(t / "missing.json").string(), "--json", out}, (t / "missing.json").string() + ": No such file or directory"},
      {{a, broken, "--json", out}, ""},  // the reader's own words follow "not JSON: "
      {{a, other, "--json", out, "--junit", xml},
       other + " is a journal of another schema: merge reads schema_version 1"},
      {{foreign, "--json", out}, foreign + " is not a journal of korvel (its \"tool\" is not \"korvel-verify\")"},
      {{a, b, "--json", out, "--junit", xml}, a + " and " + b + " both hold p/A.vst3 (class C1)"},
      {{a, a, "--json", out}, a + " and " + a + " both hold p/A.vst3 (class C1)"},
      {{a, "--json", (t / "no" / "merged.json").string(), "--junit", xml},
       (t / "no" / "merged.json").string() + ": No such file or directory"},
      {{a, "--json", out, "--junit", (t / "no" / "merged.xml").string()},
       (t / "no" / "merged.xml").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const platform::ToolRun r = testing::run_korvel(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.message.empty())
      EXPECT_EQ(r.err.rfind("korvel: " + broken + ": not JSON: ", 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, "korvel: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(out)) << c.message;
    EXPECT_FALSE(fs::exists(xml)) << c.message;
  }

  // The good ones join.
  const std::string c = put("c.json", shard({"p/C.vst3"}).dump());
  const platform::ToolRun r = testing::run_korvel({"merge", a, c, "--json", out, "--junit", xml});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "all 2 bundles passed, in 2 journals.\njournal: " + out + "\njunit: " + xml + "\n");
  EXPECT_TRUE(fs::exists(out) && fs::exists(xml));
}

}  // namespace
}  // namespace korvel
