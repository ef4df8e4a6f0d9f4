// A release made by scripts/release, taken by an installed korvel: the build installed with
// `cmake --install` into a temporary prefix updates itself to a newer korvel (korvel_next, the same
// program with the next minor version) published in a temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/feature_help.h"
#include "common/files.h"
#include "common/json.h"
#include "common/json_read.h"
#include "common/sha256.h"
#include "platform/process.h"
#include "support/scoped.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempFolder;

platform::ToolRun run(const std::vector<std::string>& args, double timeout = 300) {
  platform::ToolOptions o;
  o.unset_env = {"KORVEL_UPDATE_MANIFEST"};
  o.timeout_seconds = timeout;
  return platform::run_tool(args, o);
}

TEST(Release, AnInstalledKorvelTakesTheNextReleaseAndNothingFromATamperedOne) {
  TempFolder t;
  const auto installed = run({"cmake", "--install", KORVEL_BUILD_DIR, "--prefix", (t / "usr").string(), "--component",
                              "korvel"});
  ASSERT_TRUE(installed.succeeded()) << installed.out << installed.err;
  const fs::path korvel = t / "usr" / "bin" / "korvel";
  ASSERT_TRUE(fs::exists(korvel));
  const fs::path doc = t / "usr" / "share" / "doc" / "korvel";
  EXPECT_TRUE(fs::exists(doc / "README.md"));
  // The manual beside it: the page of every built-in feature where its "See docs: tests/<slug>" line
  // points, the same bytes `korvel help <slug>` prints, and the man page says where the manual is.
  EXPECT_TRUE(fs::exists(doc / "manual" / "README.md"));
  EXPECT_TRUE(fs::exists(doc / "changelog.gz"));
  for (const std::string& slug : cli::feature_slugs()) {
    const auto page = read_file(doc / "tests" / (slug + ".md"));
    ASSERT_TRUE(page) << slug;
    EXPECT_EQ(std::string_view(*page), cli::feature_page(slug).value_or("")) << slug;
  }
  const auto man = run({"gzip", "-dc", (t / "usr" / "share" / "man" / "man1" / "korvel.1.gz").string()});
  EXPECT_THAT(man.out, HasSubstr("/usr/share/doc/korvel/manual/"));
  EXPECT_THAT(man.out, HasSubstr("korvel help <feature>"));

  const auto released = run({std::string(KORVEL_SOURCE_DIR) + "/scripts/release", "--out", (t / "release").string(),
                             "--korvel", KORVEL_NEXT_BINARY, "--notes", "faster folder checks", "--notes",
                             "merge joins shards"});
  ASSERT_TRUE(released.succeeded()) << released.out << released.err;
  const std::string next = KORVEL_NEXT_VERSION;
  const std::string zip_name = "korvel-" + next + "-linux-x86_64.zip";
  auto text = read_file(t / "release" / "latest.json");
  ASSERT_TRUE(text);
  auto manifest = parse_json(*text);
  ASSERT_TRUE(manifest);
  const Json& target = (*manifest)["targets"]["linux-x86_64"];
  EXPECT_EQ((*manifest)["version"], next);
  EXPECT_EQ((*manifest)["notes"], Json::array({"faster folder checks", "merge joins shards"}));
  EXPECT_EQ(target["url"], zip_name);  // relative: the release folder can be published anywhere
  EXPECT_EQ(target["sha256"], *sha256_file(t / "release" / zip_name));
  EXPECT_EQ(target["size"], fs::file_size(t / "release" / zip_name));
  const auto listed = run({"unzip", "-Z1", (t / "release" / zip_name).string()});
  EXPECT_EQ(listed.out, "korvel\n");

  const std::string url = "file://" + (t / "release" / "latest.json").string();
  const std::string before = *sha256_file(korvel);
  auto checked = run({korvel.string(), "update", "--check", "--manifest", url});
  EXPECT_EQ(checked.status, 1) << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("latest " + next + " (released " + (*manifest)["released"].get<std::string>() +
                                     ")\n  - faster folder checks\n  - merge joins shards\n"));

  // The same release under a digest that is not its zip's, and one with no build for this platform.
  Json tampered = *manifest;
  tampered["targets"]["linux-x86_64"]["sha256"] = std::string(64, '0');
  ASSERT_TRUE(write_file_atomic(t / "release" / "tampered.json", tampered.dump()));
  auto refused = run({korvel.string(), "update", "--apply", "--manifest", "file://" + (t / "release" / "tampered.json").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "korvel: the download does not match its published SHA-256; nothing was changed\n");
  Json elsewhere = *manifest;
  elsewhere["targets"] = Json{{"macos-arm64", target}};
  ASSERT_TRUE(write_file_atomic(t / "release" / "elsewhere.json", elsewhere.dump()));
  refused = run({korvel.string(), "update", "--apply", "--manifest", "file://" + (t / "release" / "elsewhere.json").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "korvel: version " + next + " has no build for linux-x86_64\n");
  EXPECT_EQ(*sha256_file(korvel), before);

  auto applied = run({korvel.string(), "update", "--apply", "--manifest", url});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_THAT(applied.out, HasSubstr("updated to " + next + ".\n"));
  EXPECT_THAT(run({korvel.string(), "--version"}).out, StartsWith("korvel " + next + " (suite "));
  // Now it is the latest.
  auto again = run({korvel.string(), "update", "--check", "--manifest", url});
  EXPECT_EQ(again.status, 0);
  EXPECT_THAT(again.out, HasSubstr("up to date (latest is " + next + ")."));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(t / "usr" / "bin")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"korvel"});
}

}  // namespace
}  // namespace korvel
