// pack, verify and unpack on real bundles, crafted packs and bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/identity.h"
#include "common/json.h"
#include "common/sha256.h"
#include "common/text.h"
#include "pack/pack.h"
#include "pack/pack_support.h"

namespace korvel::pack {
namespace {

namespace fs = std::filesystem;
using korvel::testing::korvel_in;
using korvel::testing::Ran;
using korvel::testing::slurp;
using korvel::testing::spit;
using korvel::testing::tool;

const fs::path kFixtures = KORVEL_FIXTURES;

class Packs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::create_directories(work_);
  }
  // No staging folder is ever left behind, whatever the command did.
  void TearDown() override {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp_)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << left.front();
  }

  Ran korvel(const std::vector<std::string>& args) { return korvel_in(work_, args); }

  // A pack made by hand: the manifest and the files given, zipped with Python.
  fs::path craft(const std::string& name, const std::string& manifest,
                 const std::vector<std::pair<std::string, std::string>>& entries = {}) {
    const fs::path out = work_ / name;
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    if (!manifest.empty()) script += "z.writestr('manifest.json', sys.argv[2])\n";
    for (size_t i = 0; i < entries.size(); ++i)
      script += "z.writestr(sys.argv[" + std::to_string(3 + 2 * i) + "], sys.argv[" + std::to_string(4 + 2 * i) + "])\n";
    script += "z.close()\n";
    std::vector<std::string> argv{"python3", "-c", script, out.string(), manifest};
    for (const auto& [entry, content] : entries) {
      argv.push_back(entry);
      argv.push_back(content);
    }
    tool(argv);
    return out;
  }

  korvel::testing::TempFolder root_;
  fs::path tmp_ = root_ / "tmp";
  fs::path work_ = root_ / "work";
  korvel::testing::ScopedEnv tmpdir_{"TMPDIR", tmp_.string()};
};

fs::path make_bundle(const fs::path& where, const std::string& name) {
  const fs::path bundle = where / (name + ".vst3");
  spit(bundle / "Contents" / "x86_64-linux" / (name + ".so"), "\x7f" "ELF code of " + name);
  spit(bundle / "Contents" / "Resources" / "moduleinfo.json", "{}");
  spit(bundle / ".DS_Store", "finder");
  spit(bundle / "Contents" / ".DS_Store", "finder");
  return bundle;
}

TEST_F(Packs, RoundTripOnTheFixtureBundles) {
  // korvel's own three plug-ins, copied out of the fixtures folder (which may hold others).
  const fs::path suite = root_ / "suite";
  fs::create_directories(suite);
  for (const char* name : {"Faulty", "Gain", "Synth"}) {
    const std::string bundle = std::string(name) + ".vst3";
    fs::copy(kFixtures / bundle, suite / bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  auto r = korvel({"pack", suite.string(), "--name", "suite", "--version", "1.2.3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sha = sha256_file(work_ / "suite-1.2.3.korvel").value();
  EXPECT_EQ(r.out, "packed 3 targets\n  vst3-linux   Faulty.vst3\n  vst3-linux   Gain.vst3\n  vst3-linux   Synth.vst3\n"
                   "wrote suite-1.2.3.korvel\nsha256 " + sha + "\n");

  // The manifest inside.
  tool({"unzip", "-q", (work_ / "suite-1.2.3.korvel").string(), "-d", (work_ / "inside").string()});
  const std::string text = slurp(work_ / "inside" / "manifest.json");
  EXPECT_NE(text.back(), '\n');
  const Json m = Json::parse(text);
  EXPECT_EQ(m["schema_version"], 1);
  EXPECT_EQ(m["format"], "korvel-pack");
  EXPECT_EQ(m["name"], "suite");
  EXPECT_EQ(m["version"], "1.2.3");
  EXPECT_EQ(m["tool"], (Json{{"name", "korvel-verify"}, {"version", "0.2.0"}}));
  EXPECT_TRUE(m["sdk_version"].is_null());
  ASSERT_EQ(m["targets"].size(), 3u);
  const Json& gain = m["targets"][1];
  EXPECT_EQ(gain["target"], "vst3-linux");
  EXPECT_EQ(gain["path"], "targets/vst3-linux/Gain.vst3");
  EXPECT_EQ(gain["sha256"], identity::bundle_hash(kFixtures / "Gain.vst3").value());
  EXPECT_EQ(gain["files"], file_count(kFixtures / "Gain.vst3"));
  EXPECT_EQ(gain["signature"]["text"], "unsigned");

  r = korvel({"verify", "suite-1.2.3.korvel"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "suite 1.2.3\n  ok    vst3-linux  unsigned\n  ok    vst3-linux  unsigned\n"
                   "  ok    vst3-linux  unsigned\n");

  r = korvel({"unpack", "suite-1.2.3.korvel", "out/here"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "unpacked to out/here\n");
  EXPECT_EQ(identity::bundle_hash(work_ / "out/here/targets/vst3-linux/Synth.vst3").value(),
            identity::bundle_hash(kFixtures / "Synth.vst3").value());

  // One byte changed inside a packed bundle.
  const fs::path so = work_ / "inside" / "targets" / "vst3-linux" / "Gain.vst3" / "Contents" / "x86_64-linux" / "Gain.so";
  std::string bytes = slurp(so);
  ASSERT_GT(bytes.size(), 100u);
  bytes[100] = static_cast<char>(bytes[100] ^ 1);
  spit(so, bytes);
  tool({"zip", "-qry", (work_ / "changed.korvel").string(), "manifest.json", "targets"}, work_ / "inside");
  r = korvel({"verify", "changed.korvel"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "suite 1.2.3\n  ok    vst3-linux  unsigned\n  FAIL  vst3-linux  unsigned\n"
                   "  ok    vst3-linux  unsigned\n  -> targets/vst3-linux/Gain.vst3: does not match its sha256\n");
  r = korvel({"unpack", "changed.korvel", "refused"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "korvel: targets/vst3-linux/Gain.vst3: does not match its sha256\n"
                   "korvel: the pack does not verify; nothing was unpacked\n");
  EXPECT_FALSE(fs::exists(work_ / "refused"));
}

TEST_F(Packs, AClapPlugInIsPackedUnderItsOwnTarget) {
  const fs::path product = root_ / "product";
  fs::create_directories(product);
  fs::copy(kFixtures / "Gain.vst3", product / "Gain.vst3", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy(kFixtures / "Gain.clap", product / "Gain.clap");
  auto r = korvel({"pack", product.string(), "--name", "gain", "--version", "1.0.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("packed 2 targets\n  clap-linux   Gain.clap\n  vst3-linux   Gain.vst3\n"));
  tool({"unzip", "-q", (work_ / "gain-1.0.0.korvel").string(), "-d", (work_ / "inside").string()});
  const Json m = Json::parse(slurp(work_ / "inside" / "manifest.json"));
  EXPECT_EQ(m["targets"][0]["target"], "clap-linux");
  EXPECT_EQ(m["targets"][0]["path"], "targets/clap-linux/Gain.clap");
  EXPECT_EQ(m["targets"][0]["files"], 1);
  EXPECT_EQ(slurp(work_ / "inside" / "targets" / "clap-linux" / "Gain.clap"), slurp(kFixtures / "Gain.clap"));
  r = korvel({"verify", "gain-1.0.0.korvel"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "gain 1.0.0\n  ok    clap-linux  unsigned\n  ok    vst3-linux  unsigned\n");

  // The portal's bare zip of a .clap holds the plug-in alone at its top.
  r = korvel({"pack", (product / "Gain.clap").string(), "--bare"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::HasSubstr("  clap-linux   Gain.clap\n"));
  tool({"unzip", "-q", (work_ / "Gain.zip").string(), "-d", (work_ / "bare").string()});
  EXPECT_EQ(slurp(work_ / "bare" / "Gain.clap"), slurp(kFixtures / "Gain.clap"));
}

// An LV2 bundle is packed whole under its own target, its target lined up with the others'.
TEST_F(Packs, AnLV2BundleIsPackedUnderItsOwnTarget) {
  const fs::path product = root_ / "product";
  fs::create_directories(product);
  fs::copy(kFixtures / "Gain.lv2", product / "Gain.lv2", fs::copy_options::recursive);
  fs::copy(kFixtures / "Gain.clap", product / "Gain.clap");
  auto r = korvel({"pack", product.string(), "--name", "gain", "--version", "1.0.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("packed 2 targets\n  clap-linux   Gain.clap\n  lv2-linux    Gain.lv2\n"));
  tool({"unzip", "-q", (work_ / "gain-1.0.0.korvel").string(), "-d", (work_ / "inside").string()});
  const Json m = Json::parse(slurp(work_ / "inside" / "manifest.json"));
  EXPECT_EQ(m["targets"][1]["target"], "lv2-linux");
  EXPECT_EQ(m["targets"][1]["path"], "targets/lv2-linux/Gain.lv2");
  for (const char* file : {"manifest.ttl", "gain.ttl", "presets.ttl", "Gain.so", "GainUI.so"})
    EXPECT_EQ(slurp(work_ / "inside" / "targets" / "lv2-linux" / "Gain.lv2" / file), slurp(kFixtures / "Gain.lv2" / file)) << file;
  r = korvel({"verify", "gain-1.0.0.korvel"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "gain 1.0.0\n  ok    clap-linux  unsigned\n  ok    lv2-linux   unsigned\n");
}

TEST_F(Packs, BareZipLeavesTheFinderOut) {
  make_bundle(work_ / "src", "Echo");
  auto r = korvel({"pack", "src/Echo.vst3/", "--bare"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string zip_sha = sha256_file(work_ / "Echo.zip").value();
  const std::string bundle_sha = identity::bundle_hash(work_ / "src" / "Echo.vst3").value();
  EXPECT_EQ(r.out, "packed 1 target\n  vst3-linux   Echo.vst3\nwrote Echo.zip\nwrote Echo.zip.manifest.json\nbundle " +
                       bundle_sha + "\nsha256 " + zip_sha + "\n");

  const Json m = Json::parse(slurp(work_ / "Echo.zip.manifest.json"));
  EXPECT_EQ(m["format"], "korvel-bare-bundle");
  EXPECT_EQ(m["name"], "echo");
  EXPECT_TRUE(m["version"].is_null());
  EXPECT_EQ(m["zip"], (Json{{"file", "Echo.zip"}, {"sha256", zip_sha}, {"size", fs::file_size(work_ / "Echo.zip")}}));
  EXPECT_EQ(m["targets"][0]["sha256"], bundle_sha);

  const std::string listing = tool({"unzip", "-Z1", (work_ / "Echo.zip").string()});
  EXPECT_NE(listing.find("Echo.vst3/Contents/x86_64-linux/Echo.so\n"), std::string::npos);
  EXPECT_EQ(listing.find(".DS_Store"), std::string::npos) << listing;
  for (const auto& line : korvel::split(listing, '\n')) {
    if (!line.empty()) {
      EXPECT_EQ(line.rfind("Echo.vst3/", 0), 0u) << line;
    }
  }

  // A full pack copies the bundle as it is, Finder files included.
  r = korvel({"pack", "src", "--name", "e", "--version", "1", "-o", "full.korvel"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("packed 1 target\n", 0), 0u);
  EXPECT_NE(tool({"unzip", "-Z1", (work_ / "full.korvel").string()}).find("targets/vst3-linux/Echo.vst3/.DS_Store"),
            std::string::npos);

  r = korvel({"pack", "src", "--bare", "--name", "given", "--version", "2.0", "--out", "named.zip"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json named = Json::parse(slurp(work_ / "named.zip.manifest.json"));
  EXPECT_EQ(named["name"], "given");
  EXPECT_EQ(named["version"], "2.0");
}

TEST_F(Packs, ManifestTargetsThatDoNotMatch) {
  make_bundle(work_ / "stage" / "targets" / "vst3-linux", "Real");
  const std::string real = identity::bundle_hash(work_ / "stage/targets/vst3-linux/Real.vst3").value();
  const Json manifest = {
      {"format", "korvel-pack"},
      {"schema_version", 1},
      {"targets",
       {{{"path", "../x"}, {"sha256", real}, {"target", "vst3-linux"}},
        {{"path", "/etc"}, {"sha256", real}},
        {{"path", "targets/vst3-linux/Gone.vst3"}, {"sha256", real}, {"target", "vst3-linux"}, {"signature", {{"text", "unsigned"}}}},
        {{"path", "targets/vst3-linux/Real.vst3"}, {"sha256", real}, {"target", "vst3-linux"}}}}};
  spit(work_ / "stage" / "manifest.json", manifest.dump());
  tool({"zip", "-qry", (work_ / "odd.korvel").string(), "manifest.json", "targets"}, work_ / "stage");

  auto r = korvel({"verify", "odd.korvel", "ignored"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "? ?\n  FAIL  vst3-linux  \n  FAIL    \n  FAIL  vst3-linux  unsigned\n  ok    vst3-linux  \n"
                   "  -> ../x: a path that leaves the pack\n  -> /etc: a path that leaves the pack\n"
                   "  -> targets/vst3-linux/Gone.vst3: missing\n");
  EXPECT_EQ(korvel({"unpack", "odd.korvel", "dest"}).status, 2);
  EXPECT_FALSE(fs::exists(work_ / "dest"));
}

TEST_F(Packs, ZipEntriesOutsideTheFolderStayInside) {
  const std::string manifest = R"({"format":"korvel-pack","schema_version":1,"name":"n","version":"v","targets":[]})";
  craft("evil.korvel", manifest, {{"../evil", "x"}, {"../../evil2", "x"}});
  auto r = korvel({"verify", "evil.korvel"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "n v\n");
  EXPECT_FALSE(fs::exists(tmp_ / "evil"));
  EXPECT_FALSE(fs::exists(root_ / "evil2"));
  // An absolute entry: unzip strips it and warns, which fails the command.
  craft("abs.korvel", manifest, {{(tmp_ / "abs-evil").string(), "x"}});
  r = korvel({"verify", "abs.korvel"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("korvel: unzip failed: warning:  stripped absolute path spec from ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(tmp_ / "abs-evil"));

  // A link entry pointing out of the folder, then an entry written through it.
  fs::create_directories(root_ / "outside");
  tool({"python3", "-c",
        "import sys, stat, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "z.writestr('manifest.json', sys.argv[2])\n"
        "link = zipfile.ZipInfo('targets/link')\n"
        "link.create_system = 3\n"
        "link.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "z.writestr(link, sys.argv[3])\n"
        "z.writestr('targets/link/pwned', 'x')\n"
        "z.close()\n",
        (work_ / "link.korvel").string(), manifest, (root_ / "outside").string()});
  r = korvel({"unpack", "link.korvel", "dest"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("korvel: unzip failed: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(root_ / "outside" / "pwned"));
  EXPECT_FALSE(fs::exists(work_ / "dest"));
}

TEST_F(Packs, BadInput) {
  make_bundle(work_ / "two", "A");
  make_bundle(work_ / "two" / "sub", "B");
  fs::create_directories(work_ / "empty");
  spit(work_ / "file.txt", "text");
  const std::string usage =
      "usage: korvel pack <bundle.vst3 | plug-in.clap | folder> --name <name> --version <x.y.z> [-o <file.korvel>]";
  const std::string bare_usage =
      "usage: korvel pack <bundle.vst3 | plug-in.clap | folder> --bare [--name <name>] [--version <x.y.z>] [-o <file.zip>]";
  craft("nomanifest.korvel", "", {{"other.txt", "x"}});
  craft("notjson.korvel", "{nope");
  craft("format.korvel", R"({"format":"korvel-bare-bundle","schema_version":1,"targets":[]})");
  craft("schema.korvel", R"({"format":"korvel-pack","schema_version":"1","targets":[]})");
  craft("notargets.korvel", R"({"format":"korvel-pack","schema_version":1,"targets":{}})");

  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"pack"}, usage},
      {{"pack", "two", "--name", "x"}, usage},
      {{"pack", "two", "--name", "x", "--version"}, usage},
      {{"pack", "--bare"}, bare_usage},
      {{"pack", "two", "-x"}, "unknown option -x"},
      {{"pack", "-", "two"}, "unknown option -"},
      {{"pack", "two", "--name=x"}, "unknown option --name=x"},
      {{"pack", "gone", "--name", "x", "--version", "1"}, "gone does not exist"},
      {{"pack", "empty", "--name", "x", "--version", "1"}, "no .vst3 bundles, .clap plug-ins or .lv2 bundles in empty"},
      {{"pack", "two", "--bare"}, "--bare packs exactly one bundle; 2 found"},
      {{"pack", "file.txt", "--bare"}, "file.txt is not a .vst3 bundle, a .clap plug-in or a .lv2 bundle"},
      {{"pack", "two", "--name", "x", "--version", "1", "-o", "no/such/folder/x.korvel"},
       "zip failed: zip I/O error: No such file or directory zip error: Could not create output file (" +
           (work_ / "no/such/folder/x.korvel").string() + ")"},
      {{"verify"}, "usage: korvel verify <file.korvel>"},
      {{"verify", "gone.korvel"}, "gone.korvel does not exist"},
      {{"unpack", "x.korvel"}, "usage: korvel unpack <file.korvel> <folder>"},
      {{"verify", "nomanifest.korvel"}, "the file has no manifest.json; it is not a .korvel pack"},
      {{"verify", "format.korvel"}, "manifest.json is not a korvel-pack schema 1"},
      {{"verify", "schema.korvel"}, "manifest.json is not a korvel-pack schema 1"},
      {{"verify", "notargets.korvel"}, "the manifest has no targets"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.back());
    const auto r = korvel(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "korvel: " + message + "\n");
    EXPECT_EQ(r.out, "");
  }
  auto r = korvel({"verify", "notjson.korvel"});
  EXPECT_EQ(r.err.rfind("korvel: manifest.json: parse error at line 1", 0), 0u) << r.err;
  r = korvel({"verify", "file.txt"});
  EXPECT_EQ(r.err.rfind("korvel: unzip failed: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(FileCount, LinksToFoldersAreFollowedOnce) {
  korvel::testing::TempFolder dir;
  const fs::path b = dir / "B.vst3";
  spit(b / "a", "1");
  spit(b / "sub" / "b", "2");
  spit(b / "sub" / "c", "3");
  fs::create_directories(b / "emptydir");
  fs::create_directory_symlink("sub", b / "link");
  fs::create_directory_symlink(".", b / "sub" / "loop");
  fs::create_symlink("nowhere", b / "broken");
  // a, sub/{b,c,loop}, link/{b,c,loop}, broken: a loop back into a folder being counted counts one.
  EXPECT_EQ(file_count(b), 8u);
  EXPECT_EQ(file_count(b / "a"), 1u);
  EXPECT_EQ(file_count(dir / "missing"), 1u);
}

// Verifying looks only inside the unpacked pack: not through "..", not at an absolute path, and
// not through a link the pack brought that leads out of it, even when what lies there matches.
TEST(Verify, LooksOnlyInsideThePack) {
  korvel::testing::TempFolder dir;
  const fs::path root = dir / "unpacked";
  const fs::path real = make_bundle(root / "targets", "Real");
  const fs::path outside = make_bundle(dir / "elsewhere", "Out");
  fs::create_directory_symlink(outside.parent_path(), root / "link");
  fs::create_directory_symlink("targets", root / "inner");
  const std::string out_hash = identity::bundle_hash(outside).value();
  const std::string real_hash = identity::bundle_hash(real).value();

  const struct {
    std::string path, sha;
    std::string problem;  // empty: verifies
  } cases[] = {
      {"targets/Real.vst3", real_hash, ""},
      {"inner/Real.vst3", real_hash, ""},
      {"targets/../targets/Real.vst3", real_hash, "a path that leaves the pack"},
      {"link/Out.vst3", out_hash, "a path that leaves the pack"},
      {(outside).string(), out_hash, "a path that leaves the pack"},
      {"targets/Gone.vst3", real_hash, "missing"},
      {"targets/Real.vst3", out_hash, "does not match its sha256"},
  };
  for (const auto& c : cases) {
    const Json manifest = {{"targets", {{{"path", c.path}, {"sha256", c.sha}}}}};
    const auto problems = verify(manifest, root);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << c.path << ": " << problems.front();
    } else {
      ASSERT_EQ(problems.size(), 1u) << c.path;
      EXPECT_EQ(problems.front(), c.path + ": " + c.problem);
    }
  }
  EXPECT_EQ(inside(root, "targets/Real.vst3"), fs::canonical(real));
  EXPECT_EQ(inside(root, "link"), std::nullopt);
}

TEST(FolderName, TrailingSlashesAndNoName) {
  EXPECT_EQ(folder_name("x/Gain.vst3"), "Gain.vst3");
  EXPECT_EQ(folder_name("x/Gain.vst3//"), "Gain.vst3");
  EXPECT_EQ(folder_name("Gain.vst3/."), "Gain.vst3");
  EXPECT_EQ(folder_name("/"), "");
  EXPECT_EQ(folder_name(".."), "");
  EXPECT_EQ(folder_name("."), "");
}

}  // namespace
}  // namespace korvel::pack
