#include "inspect/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "host/format.h"
#include "support/scoped.h"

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

TEST_F(Discovery, ClapPlugInsAreFoundBesideBundlesAndCheckedAsTheirOwnTarget) {
  dir("Gain.vst3/Contents");
  file("Gain.clap");                  // a .clap that is its shared object
  file("Synth.CLAP");
  dir("sub/Folder.clap");             // a .clap folder holding its object is not looked into
  file("sub/Folder.clap/Folder.so");
  file("sub/Folder.clap/Inner.clap");
  dir("Dpf.clap/resources");          // nor is one holding its object by its own name
  file("Dpf.clap/Dpf.clap");
  file("Dpf.clap/resources/Other.clap");
  file("notes.clap.txt");

  const std::vector<fs::path> all = bundles_in(root_, 2);
  EXPECT_EQ(all, (std::vector<fs::path>{root_ / "Dpf.clap", root_ / "Gain.clap", root_ / "Gain.vst3",
                                        root_ / "Synth.CLAP", root_ / "sub/Folder.clap"}));
  EXPECT_EQ(bundles_in(root_ / "Gain.clap", 2), std::vector<fs::path>{root_ / "Gain.clap"});

  EXPECT_EQ(target_of(root_ / "Gain.clap"), "clap-linux");
  EXPECT_EQ(target_of(root_ / "Synth.CLAP"), "clap-linux");
  EXPECT_EQ(target_of(root_ / "sub/Folder.clap/"), "clap-linux");
  EXPECT_EQ(target_of(root_ / "Gain.vst3"), "vst3-linux");

  EXPECT_EQ(of_target(all, std::nullopt), all);
  EXPECT_EQ(of_target(all, "vst3-linux"), std::vector<fs::path>{root_ / "Gain.vst3"});
  EXPECT_EQ(of_target(all, "clap-linux").size(), 4u);
  EXPECT_EQ(plugins_wanted(std::nullopt), ".vst3 bundles, .clap plug-ins or .lv2 bundles");
  EXPECT_EQ(plugins_wanted("clap-linux"), ".clap plug-ins");
  EXPECT_EQ(plugins_wanted("vst3-linux"), ".vst3 bundles");
}

TEST_F(Discovery, LV2BundlesAreFoundBesideTheOthersNotLookedIntoAndCheckedAsTheirOwnTarget) {
  dir("Gain.vst3/Contents");
  file("Gain.clap");
  dir("Gain.lv2");
  file("Gain.lv2/manifest.ttl");
  dir("Gain.lv2/Inner.lv2");          // a bundle inside a bundle is not listed
  file("Gain.lv2/Inner.lv2/manifest.ttl");
  file("Gain.lv2/Plugin.clap");       // nor is anything else it holds
  dir("sub/Synth.LV2");
  file("sub/Synth.LV2/manifest.ttl");

  const std::vector<fs::path> all = bundles_in(root_, 2);
  EXPECT_EQ(all, (std::vector<fs::path>{root_ / "Gain.clap", root_ / "Gain.lv2", root_ / "Gain.vst3", root_ / "sub/Synth.LV2"}));
  EXPECT_EQ(bundles_in(root_ / "Gain.lv2", 2), std::vector<fs::path>{root_ / "Gain.lv2"});
  EXPECT_EQ(target_of(root_ / "Gain.lv2"), "lv2-linux");
  EXPECT_EQ(target_of(root_ / "sub/Synth.LV2/"), "lv2-linux");
  EXPECT_EQ(of_target(all, "lv2-linux"), (std::vector<fs::path>{root_ / "Gain.lv2", root_ / "sub/Synth.LV2"}));
  EXPECT_EQ(plugins_wanted("lv2-linux"), ".lv2 bundles");
}

// LV2 finds a bundle by its manifest.ttl, not by its name (setBfree installs b_synth/): a folder of no
// format's name that holds one is an LV2 bundle, named by itself or met in a folder check, while a
// folder named for another format stays that format's and a folder without it is still searched.
TEST_F(Discovery, AFolderHoldingManifestTtlIsAnLV2BundleWhateverItsName) {
  dir("b_synth");
  file("b_synth/manifest.ttl");
  dir("b_synth/Inner.lv2");  // not looked into, as any bundle
  file("b_synth/Inner.lv2/manifest.ttl");
  dir("Odd.vst3/Contents");
  file("Odd.vst3/manifest.ttl");  // a .vst3 folder is VST3's whatever it holds
  dir("Shared.clap");
  file("Shared.clap/manifest.ttl");
  dir("plain/whirl");
  file("plain/whirl/manifest.ttl");
  file("plain/notes.txt");

  EXPECT_EQ(target_of(root_ / "b_synth"), "lv2-linux");
  EXPECT_EQ(target_of(root_ / "b_synth/"), "lv2-linux");
  EXPECT_EQ(target_of(root_ / "Odd.vst3"), "vst3-linux");
  EXPECT_EQ(target_of(root_ / "Shared.clap"), "clap-linux");
  EXPECT_TRUE(checkable(root_ / "b_synth").ok()) << checkable(root_ / "b_synth").message();
  EXPECT_EQ(bundles_in(root_ / "b_synth", 2), std::vector<fs::path>{root_ / "b_synth"});
  EXPECT_EQ(bundles_in(root_ / "plain", 2), std::vector<fs::path>{root_ / "plain/whirl"});
  EXPECT_EQ(bundles_in(root_, 2), (std::vector<fs::path>{root_ / "Odd.vst3", root_ / "Shared.clap", root_ / "b_synth",
                                                         root_ / "plain/whirl"}));
  EXPECT_EQ(of_target(bundles_in(root_, 2), "lv2-linux"), (std::vector<fs::path>{root_ / "b_synth", root_ / "plain/whirl"}));
  // reports name it by its folder, as they name any LV2 bundle with what its name ends in
  EXPECT_EQ(host::short_name((root_ / "b_synth/").string()), "b_synth");
  // --installed counts it among the LV2 places' plug-ins
  const fs::path r = root_ / "root";
  fs::create_directories(r / "usr/lib/lv2/b_whirl");
  std::ofstream(r / "usr/lib/lv2/b_whirl/manifest.ttl") << "";
  testing::ScopedEnv env("HOME", (root_ / "nohome").string());
  env.unset("LV2_PATH");
  const Installed lv2 = find_installed(std::string("lv2-linux"), r);
  EXPECT_EQ(lv2.plugins, std::vector<fs::path>{r / "usr/lib/lv2/b_whirl"});
}

TEST_F(Discovery, AFolderPassesByLV2BundlesOfDataAloneAndNamedOneIsStillChecked) {
  // LV2 installs vocabularies (core.lv2) and presets for other bundles' plug-ins as bundles too
  const auto manifest = [&](const std::string& bundle, const std::string& turtle) {
    dir(bundle);
    std::ofstream(root_ / bundle / "manifest.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                                      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                                   << turtle;
  };
  manifest("core.lv2", "<http://lv2plug.in/ns/lv2core> a lv2:Specification .\n");
  manifest("sub/Presets.lv2", "<urn:korvel:test#warm> a pset:Preset ; lv2:appliesTo <urn:korvel:test#gain> .\n");
  manifest("Gain.lv2", "<urn:korvel:test#gain> a lv2:Plugin ; lv2:binary <Gain.so> .\n");
  manifest("Both.lv2", "<urn:korvel:test#both> a lv2:Plugin .\n<urn:korvel:test#cold> a pset:Preset .\n");
  manifest("Empty.lv2", "");   // describes nothing: a fault of its own, listed to be checked
  file("Torn.lv2/manifest.ttl");  // does not parse: the same

  EXPECT_EQ(bundles_in(root_, 2),
            (std::vector<fs::path>{root_ / "Both.lv2", root_ / "Empty.lv2", root_ / "Gain.lv2", root_ / "Torn.lv2"}));
  EXPECT_EQ(bundles_in(root_ / "core.lv2", 2), std::vector<fs::path>{root_ / "core.lv2"});  // named, it is checked
}

TEST_F(Discovery, WhatCheckTakesAndWhatItSaysOfTheRest) {
  dir("Good.vst3/Contents/x86_64-linux");
  file("Good.vst3/Contents/x86_64-linux/Good.so");
  file("Gain.clap");
  dir("Folder.clap");
  file("Folder.clap/Folder.so");
  dir("Empty.clap");
  dir("Own.clap/resources");
  file("Own.clap/Own.clap");
  dir("Both.clap");
  file("Both.clap/Both.clap");
  file("Both.clap/Both.so");
  dir("Hollow.vst3");
  dir("Misnamed/Contents");
  file("plain.so");
  fs::create_symlink(root_ / "nowhere.clap", root_ / "Broken.clap");
  dir("Good.lv2");
  file("Good.lv2/manifest.ttl");
  dir("Hollow.lv2");
  file("Plain.lv2");
  dir("Turtle");
  file("Turtle/manifest.ttl");

  for (const char* ok : {"Good.vst3", "Gain.clap", "Folder.clap", "Folder.clap/", "Own.clap", "Own.clap/", "Misnamed/Contents",
                         "Good.lv2", "Good.lv2/", "Turtle", "Turtle/"})
    EXPECT_TRUE(checkable(root_ / ok).ok()) << ok << ": " << checkable(root_ / ok).message();
  const std::string tail =
      ": expected a .vst3 bundle (a folder holding Contents/x86_64-linux/<name>.so), a .clap plug-in, a .lv2 bundle (a "
      "folder holding manifest.ttl) or a folder of them";
  struct Case { const char* path; std::string message; } cases[] = {
      {"Empty.clap", " is a folder that holds neither Empty.clap nor Empty.so" + tail},
      {"Both.clap", " is a folder that holds two shared objects, Both.clap and Both.so, where a host loads one" + tail},
      {"Hollow.vst3", " is a folder without Contents/x86_64-linux/Hollow.so" + tail},
      {"Misnamed", " is a folder whose name does not end in .vst3" + tail},
      {"plain.so", " is a plain file, not a bundle" + tail},
      {"Broken.clap", " is a broken link" + tail},
      {"Hollow.lv2", " is a folder without manifest.ttl" + tail},
      {"Plain.lv2", " is a plain file, not a bundle" + tail},
      {"Missing.clap", " does not exist"},
  };
  for (const auto& c : cases) {
    const auto r = checkable(root_ / c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.message(), (root_ / c.path).string() + c.message);
  }
}

TEST_F(Discovery, FolderWithoutBundlesGivesNothing) {
  file("one/two.txt");
  EXPECT_TRUE(bundles_in(root_, 2).empty());
  std::vector<fs::path> list;
  walk(root_ / "no-such-folder", 2, list);
  EXPECT_TRUE(list.empty());
}

// Where each format's hosts look, by what the environment says: CLAP_PATH's folders come before the
// standard ones, LV2_PATH's take their place, VST3 reads no variable, empty entries are passed over,
// and without HOME the user's folders are not read.
TEST_F(Discovery, EachFormatReadsThePlacesItsHostsLookIn) {
  const fs::path home = root_ / "home";
  const fs::path r = root_ / "root";
  const struct {
    const char* home;
    const char* clap_path;
    const char* lv2_path;
    std::vector<fs::path> vst3, clap, lv2;
  } cases[] = {
      {"home", nullptr, nullptr,
       {home / ".vst3", r / "usr/lib/vst3", r / "usr/local/lib/vst3"},
       {home / ".clap", r / "usr/lib/clap"},
       {home / ".lv2", r / "usr/local/lib/lv2", r / "usr/lib/lv2"}},
      {"home", "/opt/a::/opt/b:", "/x/lv2:/y/lv2",
       {home / ".vst3", r / "usr/lib/vst3", r / "usr/local/lib/vst3"},
       {"/opt/a", "/opt/b", home / ".clap", r / "usr/lib/clap"},
       {"/x/lv2", "/y/lv2"}},
      {nullptr, "", "", {r / "usr/lib/vst3", r / "usr/local/lib/vst3"}, {r / "usr/lib/clap"}, {}},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env("VST3_PATH", "/not/read");
    if (c.home) env.set("HOME", home.string()); else env.unset("HOME");
    if (c.clap_path) env.set("CLAP_PATH", c.clap_path); else env.unset("CLAP_PATH");
    if (c.lv2_path) env.set("LV2_PATH", c.lv2_path); else env.unset("LV2_PATH");
    const auto folders = [&](const char* target) { return install_folders(*host::format_by_target(target), r); };
    EXPECT_EQ(folders("vst3-linux"), c.vst3) << (c.clap_path ? c.clap_path : "-");
    EXPECT_EQ(folders("clap-linux"), c.clap) << (c.clap_path ? c.clap_path : "-");
    EXPECT_EQ(folders("lv2-linux"), c.lv2) << (c.lv2_path ? c.lv2_path : "-");
  }
}

// The plug-ins of every place, each once: a link to one found already and a second path of a place
// are counted in their place and not checked again; a place holds only its own format's plug-ins;
// a place that is not there says so; --target reads its format's places alone.
TEST_F(Discovery, InstalledPlugInsAreEachPlacesOnceWithTheLineThatNamesThePlaces) {
  const fs::path r = root_ / "root";
  dir("home/.vst3/Vendor/A.vst3/Contents");
  dir("root/usr/lib/vst3/B.vst3");
  fs::create_directory_symlink(root_ / "home/.vst3/Vendor/A.vst3", root_ / "root/usr/lib/vst3/Link.vst3");
  file("home/.vst3/Stray.clap");  // a CLAP host does not look in ~/.vst3
  file("home/.clap/D.clap");
  file("extra/C.clap");
  fs::create_symlink(root_ / "home/.clap/D.clap", root_ / "extra/D.clap");
  dir("lv2/E.lv2");
  testing::ScopedEnv env("HOME", (root_ / "home").string());
  // The second entry reads the first place again by another spelling.
  env.set("CLAP_PATH", (root_ / "extra").string() + ":" + (root_ / "extra" / "." ).string());
  env.set("LV2_PATH", (root_ / "lv2").string() + ":" + (root_ / "gone").string());

  const Installed all = find_installed(std::nullopt, r);
  const std::vector<fs::path> plugins = {root_ / "home/.vst3/Vendor/A.vst3", r / "usr/lib/vst3/B.vst3",
                                         root_ / "extra/C.clap", root_ / "extra/D.clap", root_ / "lv2/E.lv2"};
  EXPECT_EQ(all.plugins, plugins);
  EXPECT_EQ(all.found_again, 3u);  // A by its link; C and D by the second spelling of extra/ (D also in ~/.clap)
  const std::string h = (root_ / "home").string(), x = (root_ / "extra").string();
  EXPECT_EQ(installed_line(all),
            "installed: 5 plug-ins, 3 found more than once and checked once; VST3: " + h + "/.vst3 1, " + r.string() +
                "/usr/lib/vst3 2, " + r.string() + "/usr/local/lib/vst3 not there; CLAP: " + x + " 2, " + x + "/. 2, " +
                h + "/.clap 1, " + r.string() + "/usr/lib/clap not there; LV2: " + (root_ / "lv2").string() + " 1, " +
                (root_ / "gone").string() + " not there");

  const Installed lv2 = find_installed(std::string("lv2-linux"), r);
  EXPECT_EQ(lv2.plugins, std::vector<fs::path>{root_ / "lv2/E.lv2"});
  EXPECT_EQ(installed_line(lv2), "installed: 1 plug-ins; LV2: " + (root_ / "lv2").string() + " 1, " +
                                     (root_ / "gone").string() + " not there");
}

TEST(CheckTarget, AcceptsOnlyTheTargetsThisBuildChecks) {
  for (const char* name : {"vst3-linux", "clap-linux"}) {
    auto ok = check_target(name);
    ASSERT_TRUE(ok.ok()) << name;
    EXPECT_EQ(*ok, name);
  }

  struct Case { const char* name; const char* message; } cases[] = {
      {"vst3-macos", "target vst3-macos is not available: this build checks vst3-linux, clap-linux, lv2-linux only"},
      {"au-macos", "target au-macos is not available: this build checks vst3-linux, clap-linux, lv2-linux only"},
      {"clap-macos", "target clap-macos is not available: this build checks vst3-linux, clap-linux, lv2-linux only"},
      {"vst3-windows", "target vst3-windows is not available: this build checks vst3-linux, clap-linux, lv2-linux only"},
      {"VST3-LINUX", "no target called \"VST3-LINUX\"; the targets this build checks: vst3-linux, clap-linux, lv2-linux"},
      {"", "no target called \"\"; the targets this build checks: vst3-linux, clap-linux, lv2-linux"},
  };
  for (const auto& c : cases) {
    auto r = check_target(c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.message(), c.message);
  }
}

}  // namespace
}  // namespace korvel::inspect
