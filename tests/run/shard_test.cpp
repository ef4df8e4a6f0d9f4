// The split of a folder's bundles into shards: every bundle in exactly one part, the parts as even
// as they can be, and the same split whatever folder the bundles were found under and whatever
// order they were listed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "run/shard.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> under(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<fs::path> paths;
  for (const auto& n : names) paths.push_back(folder / n);
  return paths;
}

TEST(Shard, EveryBundleOnceEvenlyAndTheSameOnEveryMachine) {
  const std::vector<std::string> names = {"b/Z.vst3", "A.vst3", "b/c.vst3", "B.vst3", "a.vst3", "C.vst3", "b/A.vst3"};
  for (unsigned n = 1; n <= 8; ++n) {
    std::multiset<fs::path> seen;
    std::size_t smallest = names.size(), largest = 0;
    for (unsigned k = 1; k <= n; ++k) {
      const auto here = shard_of(under("/runner/one/plugins", names), "/runner/one/plugins", Shard{k, n});
      // Another runner finds the same bundles under another folder, listed in another order.
      auto reversed = names;
      std::reverse(reversed.begin(), reversed.end());
      const auto there = shard_of(under("work/plugins", reversed), "work/plugins", Shard{k, n});
      ASSERT_EQ(here.size(), there.size());
      for (std::size_t i = 0; i < here.size(); ++i)
        EXPECT_TRUE(std::find(there.begin(), there.end(), fs::path("work/plugins") / here[i].lexically_relative(
                                                              "/runner/one/plugins")) != there.end());
      seen.insert(here.begin(), here.end());
      smallest = std::min(smallest, here.size());
      largest = std::max(largest, here.size());
    }
    EXPECT_EQ(seen.size(), names.size()) << n;
    EXPECT_EQ(std::set<fs::path>(seen.begin(), seen.end()).size(), names.size()) << n;
    EXPECT_LE(largest - smallest, 1u) << n;
  }
  // Byte order of the paths inside the folder: A.vst3 B.vst3 C.vst3 a.vst3 b/A.vst3 b/Z.vst3 b/c.vst3.
  EXPECT_EQ(shard_of(under("/f", names), "/f", Shard{2, 3}), under("/f", {"B.vst3", "b/A.vst3"}));
  // The part keeps the order the bundles were given in.
  EXPECT_EQ(shard_of(under("/f", names), "/f", Shard{1, 3}), under("/f", {"A.vst3", "b/c.vst3", "a.vst3"}));
  // One bundle given itself: the first part has it.
  EXPECT_EQ(shard_of({"/f/A.vst3"}, "/f/A.vst3", Shard{1, 2}).size(), 1u);
  EXPECT_TRUE(shard_of({"/f/A.vst3"}, "/f/A.vst3", Shard{2, 2}).empty());
}

}  // namespace
}  // namespace korvel
