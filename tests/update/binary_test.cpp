// `korvel update` as a user runs it: a copy of the built binary in a temporary
// folder updates itself from a release made there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "common/files.h"
#include "common/json.h"
#include "common/sha256.h"
#include "platform/process.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

class UpdateBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-update-binary-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "release" / "top");
    copy_ = root_ / "bin" / "korvel";
    fs::copy_file(KORVEL_BINARY, copy_);
    original_ = *sha256_file(copy_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Publishes a release whose korvel is a small script, under `digest` (the
  // zip's own digest when empty).
  fs::path publish(const std::string& digest = "") {
    const fs::path top = root_ / "release" / "top";
    std::ofstream(top / "korvel") << "#!/bin/sh\necho korvel 0.3.0 here\n";
    platform::ToolOptions o;
    o.cwd = top;
    fs::remove(root_ / "release" / "korvel-0.3.0.zip");
    const auto zipped = platform::run_tool({"zip", "-q", "../korvel-0.3.0.zip", "korvel"}, o);
    EXPECT_TRUE(zipped.succeeded()) << zipped.err;
    const std::string sha = digest.empty() ? *sha256_file(root_ / "release" / "korvel-0.3.0.zip") : digest;
    const Json m = {{"schema_version", 1},
                    {"version", "0.3.0"},
                    {"targets", {{"linux-x86_64", {{"url", "korvel-0.3.0.zip"}, {"sha256", sha}}}}}};
    write_file_atomic(root_ / "release" / "latest.json", json_indented(m, true)).ok();
    return root_ / "release" / "latest.json";
  }

  platform::ToolRun korvel(std::vector<std::string> args) {
    args.insert(args.begin(), copy_.string());
    platform::ToolOptions o;
    o.unset_env = {"KORVEL_UPDATE_MANIFEST"};
    o.timeout_seconds = 60;
    return platform::run_tool(args, o);
  }

  std::set<std::string> bin_names() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "bin")) names.insert(e.path().filename().string());
    return names;
  }

  fs::path root_, copy_;
  std::string original_;
};

TEST_F(UpdateBinary, ChecksRefusesATamperedZipThenReplacesItself) {
  const fs::path manifest = publish();
  auto run = korvel({"update", "--check", "--manifest", manifest.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "korvel 0.2.0\nlatest 0.3.0\nupdate available: run `korvel update --apply` to install 0.3.0.\n");
  EXPECT_EQ(*sha256_file(copy_), original_);

  publish(std::string(64, 'b'));
  run = korvel({"update", "--apply", "--manifest", manifest.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "korvel: the download does not match its published SHA-256; nothing was changed\n");
  EXPECT_EQ(*sha256_file(copy_), original_);
  EXPECT_EQ(bin_names(), std::set<std::string>{"korvel"});

  publish();
  run = korvel({"update", "--apply", "--manifest", manifest.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "korvel 0.2.0\nlatest 0.3.0\nupdated to 0.3.0.\n");
  EXPECT_EQ(bin_names(), std::set<std::string>{"korvel"});
  const auto replaced = platform::run_tool({copy_.string()});
  EXPECT_EQ(replaced.out, "korvel 0.3.0 here\n");
}

}  // namespace
}  // namespace korvel
