// Joining shards' journals: the reports in the order one folder check lists them, the counts over
// distinct bundles, classes counted when the shards checked by class, and the longest shard's time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/merge.h"

namespace korvel::report {
namespace {

Json report_of(const std::string& bundle, const std::string& cls, int failed, const std::string& hash = "") {
  Json r{{"bundle", bundle}, {"class", cls.empty() ? Json() : Json{{"id", cls}}}, {"failed", failed},
         {"passed", 1}, {"features", Json::array()}};
  if (!hash.empty()) r["bundle_hash"] = hash;
  return r;
}

Json aggregate_of(std::vector<Json> reports, double seconds, bool by_class) {
  Json j{{"kind", "aggregate"}, {"reports", reports}, {"schema_version", 1}, {"seconds", seconds},
         {"target", "vst3-linux"}, {"tool", "korvel-verify"}};
  if (by_class) j["classes"] = reports.size();
  return j;
}

std::vector<std::string> order_of(const Json& merged) {
  std::vector<std::string> order;
  for (const Json& r : merged["reports"])
    order.push_back(r["bundle"].get<std::string>() + ":" + (r["class"].is_null() ? "" : r["class"]["id"].get<std::string>()));
  return order;
}

TEST(MergeJournals, JoinsShardsAsOneFolderCheckWouldHaveWrittenThem) {
  // Three shards of --class all: Multi's classes stay in listed order; b/ sorts after the top level.
  const std::vector<NamedJournal> shards = {
      {"1.json", aggregate_of({report_of("p/Multi.vst3", "F2", 1), report_of("p/Multi.vst3", "A1", 0)}, 12.5, true)},
      {"2.json", aggregate_of({report_of("p/b/Gain.vst3", "G", 0), report_of("p/Broken.vst3", "", 1)}, 30.0, true)},
      {"3.json", aggregate_of({}, 0.0, true)},  // a shard that held no bundle
  };
  auto merged = merge_journals(shards);
  ASSERT_TRUE(merged) << merged.message();
  EXPECT_EQ(order_of(*merged),
            (std::vector<std::string>{"p/Broken.vst3:", "p/Multi.vst3:F2", "p/Multi.vst3:A1", "p/b/Gain.vst3:G"}));
  EXPECT_EQ((*merged)["bundles"], 3);
  EXPECT_EQ((*merged)["failed_bundles"], 2);
  EXPECT_EQ((*merged)["classes"], 4);
  EXPECT_EQ((*merged)["failed_classes"], 2);
  EXPECT_EQ((*merged)["seconds"], 30.0);
  EXPECT_EQ((*merged)["kind"], "aggregate");
  EXPECT_EQ((*merged)["target"], "vst3-linux");

  // A single bundle's journal joins as one report; without --class all there are no class counts.
  Json single = report_of("x/One.vst3", "C", 0);
  single.update(Json{{"schema_version", 1}, {"tool", "korvel-verify"}, {"target", "vst3-linux"}, {"seconds", 2.0}});
  merged = merge_journals({{"a.json", aggregate_of({report_of("x/Two.vst3", "D", 0)}, 1.0, false)}, {"b.json", single}});
  ASSERT_TRUE(merged) << merged.message();
  EXPECT_EQ(order_of(*merged), (std::vector<std::string>{"x/One.vst3:C", "x/Two.vst3:D"}));
  EXPECT_FALSE(merged->contains("classes"));

  // The shards of a folder of both formats each hold what their share held; joined, the run holds both.
  Json clap = report_of("p/Gain.clap", "dev.korvel.gain", 0);
  clap["target"] = "clap-linux";
  Json vst3 = report_of("p/Gain.vst3", "G", 0);
  vst3["target"] = "vst3-linux";
  Json mixed = aggregate_of({clap, vst3}, 3.0, false);
  mixed["target"] = "vst3-linux, clap-linux";
  Json synth = report_of("p/Synth.vst3", "S", 0);
  synth["target"] = "vst3-linux";
  merged = merge_journals({{"1.json", aggregate_of({synth}, 2.0, false)}, {"2.json", mixed}});
  ASSERT_TRUE(merged) << merged.message();
  EXPECT_EQ((*merged)["target"], "vst3-linux, clap-linux");
  EXPECT_EQ(order_of(*merged), (std::vector<std::string>{"p/Gain.clap:dev.korvel.gain", "p/Gain.vst3:G", "p/Synth.vst3:S"}));

  // Journals of a target this build does not check make one run with no other.
  Json mac = aggregate_of({report_of("y/Z.vst3", "Z", 0)}, 1.0, false);
  mac["target"] = "vst3-macos";
  EXPECT_EQ(merge_journals({{"a.json", aggregate_of({}, 1.0, false)}, {"m.json", mac}}).message(),
            "m.json checked target vst3-macos, but a.json checked vst3-linux");
}

TEST(MergeJournals, KnowsOneBundleByItsHashAndClassWhateverPathARunnerGaveIt) {
  struct Case {
    const char* what;
    Json first, second;
    std::string refused;  // "" when the two join
  };
  const std::string h1(64, 'a'), h2(64, 'b');
  const Case cases[] = {
      {"one folder under two absolute paths", report_of("/runner1/p/Gain.vst3", "G", 0, h1),
       report_of("/runner2/p/Gain.vst3", "G", 0, h1), "a.json and b.json both hold /runner2/p/Gain.vst3 (class G)"},
      {"two classes of one bundle", report_of("/r1/Multi.vst3", "A", 0, h1), report_of("/r2/Multi.vst3", "B", 0, h1),
       ""},
      {"two bundles at one path", report_of("p/Gain.vst3", "G", 0, h1), report_of("p/Gain.vst3", "G", 0, h2), ""},
      {"journals without a hash, one path", report_of("p/Old.vst3", "", 0), report_of("p/Old.vst3", "", 0),
       "a.json and b.json both hold p/Old.vst3"},
      {"journals without a hash, two paths", report_of("p/Old.vst3", "", 0), report_of("q/Old.vst3", "", 0), ""},
  };
  for (const Case& c : cases) {
    auto merged = merge_journals({{"a.json", aggregate_of({c.first}, 1.0, true)},
                                  {"b.json", aggregate_of({c.second}, 1.0, true)}});
    if (c.refused.empty()) {
      ASSERT_TRUE(merged) << c.what << ": " << merged.message();
      EXPECT_EQ((*merged)["reports"].size(), 2u) << c.what;
    } else {
      EXPECT_EQ(merged.message(), c.refused) << c.what;
    }
  }
}

}  // namespace
}  // namespace korvel::report
