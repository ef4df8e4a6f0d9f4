#include "inspect/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace korvel::inspect {
namespace {

namespace fs = std::filesystem;

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-discovery-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path dir(const std::string& rel) {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  fs::path file(const std::string& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
    return root_ / rel;
  }

  fs::path root_;
};

TEST_F(Discovery, APathThatNamesABundleOrIsNoFolderIsTheOneBundle) {
  dir("Real.vst3/Contents");
  file("notes.txt");
  const fs::path cases[] = {
      root_ / "Missing.VST3",  // not there, still the bundle
      root_ / "missing-folder",
      root_ / "notes.txt",
      root_ / "Real.vst3",
      root_ / "Real.vst3/",    // a trailing slash does not hide the extension
  };
  for (const auto& p : cases) EXPECT_EQ(bundles_in(p, 2), std::vector<fs::path>{p}) << p;
}

TEST_F(Discovery, FolderGivesBundlesTwoLevelsDownSortedByComponent) {
  dir("A.vst3/Contents/Inner.vst3");  // a bundle inside a bundle is not listed
  dir("B.VST3");
  file("Loose.vst3");                 // the extension decides, not the kind of entry
  dir("sub/C.vst3");
  dir("sub/deeper/D.vst3");
  dir("sub/deeper/deepest/E.vst3");   // three levels below: out of reach
  dir("a/Z.vst3");
  dir("a-c.vst3");                    // "a-c" sorts after the folder "a" component by component
  file("sub/readme.txt");

  const std::vector<fs::path> want = {
      root_ / "A.vst3",     root_ / "B.VST3",        root_ / "Loose.vst3",
      root_ / "a/Z.vst3",   root_ / "a-c.vst3",      root_ / "sub/C.vst3",
      root_ / "sub/deeper/D.vst3",
  };
  EXPECT_EQ(bundles_in(root_, 2), want);

  std::vector<fs::path> shallow = bundles_in(root_, 0);
  EXPECT_EQ(shallow, (std::vector<fs::path>{root_ / "A.vst3", root_ / "B.VST3", root_ / "Loose.vst3",
                                            root_ / "a-c.vst3"}));
}

TEST_F(Discovery, FolderWithoutBundlesGivesNothing) {
  file("one/two.txt");
  EXPECT_TRUE(bundles_in(root_, 2).empty());
  std::vector<fs::path> list;
  walk(root_ / "no-such-folder", 2, list);
  EXPECT_TRUE(list.empty());
}

TEST(CheckTarget, AcceptsOnlyTheTargetThisBuildChecks) {
  auto ok = check_target("vst3-linux");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "vst3-linux");

  struct Case { const char* name; const char* message; } cases[] = {
      {"vst3-macos", "target vst3-macos is not available: this build checks vst3-linux only"},
      {"au-macos", "target au-macos is not available: this build checks vst3-linux only"},
      {"clap-linux", "target clap-linux is not available: this build checks vst3-linux only"},
      {"vst3-windows", "target vst3-windows is not available: this build checks vst3-linux only"},
      {"VST3-LINUX", "no target called \"VST3-LINUX\"; the targets this build checks: vst3-linux"},
      {"", "no target called \"\"; the targets this build checks: vst3-linux"},
  };
  for (const auto& c : cases) {
    auto r = check_target(c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.message(), c.message);
  }
}

}  // namespace
}  // namespace korvel::inspect
