#include "update/update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "common/files.h"
#include "common/json.h"
#include "common/sha256.h"
#include "platform/process.h"
#include "platform/process_id.h"
#include "test_http_server.h"

namespace korvel::update {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "#!/bin/sh\necho old korvel\n";
const std::string kNew = "#!/bin/sh\necho new korvel\n";

struct Outcome {
  int status;
  std::string out, err;
};

// Everything happens in one temporary folder: bin/korvel plays the installed
// executable, the manifests and zips sit beside it.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-update-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "bin");
    exe_ = root_ / "bin" / "korvel";
    reset_exe();
  }
  void TearDown() override { fs::remove_all(root_); }

  void reset_exe() {
    fs::remove_all(exe_);
    std::ofstream(exe_, std::ios::binary) << kOld;
    fs::permissions(exe_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }

  // A zip holding the given entries (name → bytes), made with the zip tool.
  std::string make_zip(const std::map<std::string, std::string>& entries) {
    const fs::path src = root_ / ("zipsrc-" + std::to_string(zips_)) / "top";
    const fs::path zip = root_ / ("made-" + std::to_string(zips_++) + ".zip");
    std::vector<std::string> argv = {"zip", "-q", zip.string()};
    for (const auto& [name, bytes] : entries) {
      fs::create_directories((src / name).parent_path());
      std::ofstream(src / name, std::ios::binary) << bytes;
      argv.push_back(name);
    }
    platform::ToolOptions o;
    o.cwd = src;
    const auto run = platform::run_tool(argv, o);
    EXPECT_TRUE(run.succeeded()) << run.err;
    fs::remove_all(src.parent_path());
    auto bytes = read_file(zip);
    fs::remove(zip);
    return bytes.ok() ? *bytes : "";
  }

  void put(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static Json manifest(const std::string& version, Json targets) {
    return {{"schema_version", 1}, {"version", version}, {"targets", std::move(targets)}};
  }
  static Json linux_target(const std::string& url, const std::string& sha) {
    return {{"linux-x86_64", {{"url", url}, {"sha256", sha}}}};
  }

  // Writes a release: the zip at `zip_rel` under the release folder and a
  // manifest naming it by `url`. Gives the manifest's path.
  fs::path release(const std::string& version, const std::string& zip_bytes, const std::string& url,
                   const std::string& zip_rel = "korvel.zip") {
    const fs::path dir = root_ / "release";
    put(dir / zip_rel, zip_bytes);
    const fs::path m = dir / "latest.json";
    put(m, json_indented(manifest(version, linux_target(url, sha256_hex(zip_bytes))), false));
    return m;
  }

  Outcome run_update(const std::vector<std::string>& args, std::optional<std::string> env = std::nullopt) {
    std::ostringstream out, err;
    Context c;
    c.manifest_env = std::move(env);
    c.locate = [this]() -> Result<fs::path> { return exe_; };
    c.out = &out;
    c.err = &err;
    const int status = run(args, c);
    return {status, out.str(), err.str()};
  }

  std::string exe_bytes() {
    auto b = read_file(exe_);
    return b.ok() ? *b : "<unreadable>";
  }
  std::set<std::string> bin_names() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "bin")) names.insert(e.path().filename().string());
    return names;
  }
  void expect_untouched(const std::string& context) {
    EXPECT_EQ(exe_bytes(), kOld) << context;
    EXPECT_EQ(bin_names(), std::set<std::string>{"korvel"}) << context;
  }

  fs::path root_, exe_;
  int zips_ = 0;
};

TEST_F(Update, BadArgumentsAreRefusedBeforeAnythingIsRead) {
  struct Case { std::vector<std::string> args; const char* message; } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--check", "stray"}, "unknown option stray"},
      {{"--manifest"}, "--manifest needs a value"},
      {{"--apply", "--manifest"}, "--manifest needs a value"},
  };
  for (const auto& c : cases) {
    const Outcome o = run_update(c.args, "/nonexistent/latest.json");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("korvel: ") + c.message + "\n");
  }
}

TEST_F(Update, UnreadableOrBrokenManifestsAreFatal) {
  const fs::path missing = root_ / "none.json";
  put(root_ / "binary.json", "{\"version\": \"\xff\xfe\"}");
  put(root_ / "old-schema.json", R"({"schema_version": 2, "version": "9.0.0", "targets": {}})");
  put(root_ / "short.json", R"({"schema_version": 1, "version": "0.3", "targets": {}})");
  struct Case { std::string source; std::string message; } cases[] = {
      {missing.string(), "cannot read the release manifest: " + missing.string() + ": No such file or directory"},
      {"file://" + missing.string(), "cannot read the release manifest: " + missing.string() + ": No such file or directory"},
      {(root_ / "binary.json").string(), "cannot read the release manifest: the manifest is not text"},
      {(root_ / "old-schema.json").string(), "the manifest has no schema_version 1"},
      {(root_ / "short.json").string(), "the manifest's version \"0.3\" is not x.y.z"},
  };
  for (const auto& c : cases) {
    const Outcome o = run_update({"--apply", "--manifest", c.source});
    EXPECT_EQ(o.status, 2) << c.source;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "korvel: " + c.message + "\n");
    expect_untouched(c.source);
  }
}

TEST_F(Update, ComparesVersionsAndOnlyReportsWithoutApply) {
  Json notes_manifest = manifest("0.3.0-beta.1", linux_target("k.zip", std::string(64, '0')));
  notes_manifest["released"] = "2025-06-01";
  notes_manifest["notes"] = {"faster renders", 42, "smaller"};
  struct Case { Json manifest; std::vector<std::string> args; int status; std::string out; } cases[] = {
      {manifest("0.2.0", Json::object()), {"--apply"}, 0, "korvel 0.2.0\nup to date (latest is 0.2.0).\n"},
      {manifest("0.1.9", Json::object()), {"--check"}, 0, "korvel 0.2.0\nup to date (latest is 0.1.9).\n"},
      {manifest("0.2.0-rc.1", Json::object()), {}, 0, "korvel 0.2.0\nup to date (latest is 0.2.0-rc.1).\n"},
      {manifest("0.10.0", Json::object()), {}, 0,
       "korvel 0.2.0\nlatest 0.10.0\nupdate available: run `korvel update --apply` to install 0.10.0.\n"},
      {manifest("0.10.0", Json::object()), {"--check"}, 1,
       "korvel 0.2.0\nlatest 0.10.0\nupdate available: run `korvel update --apply` to install 0.10.0.\n"},
      {notes_manifest, {"--check"}, 1,
       "korvel 0.2.0\nlatest 0.3.0-beta.1 (released 2025-06-01)\n  - faster renders\n  - smaller\n"
       "update available: run `korvel update --apply` to install 0.3.0-beta.1.\n"},
  };
  for (const auto& c : cases) {
    const fs::path m = root_ / "latest.json";
    put(m, json_compact(c.manifest));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--manifest", m.string()});
    const Outcome o = run_update(args);
    EXPECT_EQ(o.status, c.status) << c.manifest;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    expect_untouched(c.manifest.dump());
  }
}

TEST_F(Update, ApplyInstallsTheVerifiedBuildFromEachKindOfSource) {
  // The zip also carries entries that would land outside the working folder if
  // it were unpacked; nothing but the executable may change.
  const std::string zip = make_zip({{"korvel", kNew}, {"../evil", "x"}, {"sub/../../worse", "y"}, {"docs/readme", "z"}});
  const fs::path m = release("0.3.0", zip, "files/korvel.zip", "files/korvel.zip");
  {
    // Capitals in the published digest are accepted.
    Json j = manifest("0.3.0", linux_target("files/korvel.zip", sha256_hex(zip)));
    std::string sha = sha256_hex(zip);
    for (auto& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    j["targets"]["linux-x86_64"]["sha256"] = sha;
    j["released"] = "2025-06-01";
    j["notes"] = {"faster renders"};
    put(m, json_indented(j, true));
  }
  struct Case { const char* what; std::vector<std::string> args; std::optional<std::string> env; } cases[] = {
      {"plain path", {"--apply", "--manifest", m.string()}, std::nullopt},
      {"file address", {"--apply", "--manifest", "file://" + m.string()}, std::nullopt},
      {"environment", {"--apply"}, m.string()},
      {"option over environment", {"--apply", "--manifest", m.string()}, "/nonexistent/latest.json"},
  };
  for (const auto& c : cases) {
    reset_exe();
    const Outcome o = run_update(c.args, c.env);
    EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
    EXPECT_EQ(o.out, "korvel 0.2.0\nlatest 0.3.0 (released 2025-06-01)\n  - faster renders\nupdated to 0.3.0.\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(exe_bytes(), kNew) << c.what;
    EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, static_cast<fs::perms>(0755)) << c.what;
    EXPECT_EQ(bin_names(), std::set<std::string>{"korvel"}) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "evil")) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "bin" / "evil")) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "worse")) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "bin" / "worse")) << c.what;
  }
}

TEST_F(Update, FailedInstallsLeaveTheExecutableAndNoWorkingFolder) {
  const std::string good = make_zip({{"korvel", kNew}});
  const std::string nested = make_zip({{"dir/korvel", kNew}, {"korvel.txt", kNew}});
  const std::string empty_member = make_zip({{"korvel", ""}});
  const fs::path dir = root_ / "release";
  put(dir / "good.zip", good);
  put(dir / "nested.zip", nested);
  put(dir / "empty.zip", empty_member);
  put(dir / "not-a-zip.zip", "plain text");
  struct Case { const char* what; Json targets; std::string message; } cases[] = {
      {"tampered", linux_target("good.zip", sha256_hex(good + "x")),
       "the download does not match its published SHA-256; nothing was changed"},
      {"other platform only", {{"macos-arm64", {{"url", "good.zip"}, {"sha256", sha256_hex(good)}}}},
       "version 0.3.0 has no build for linux-x86_64"},
      {"korvel not at the top", linux_target("nested.zip", sha256_hex(nested)),
       "the zip does not hold a file called korvel"},
      {"empty korvel", linux_target("empty.zip", sha256_hex(empty_member)),
       "the zip does not hold a file called korvel"},
      {"not a zip", linux_target("not-a-zip.zip", sha256_hex("plain text")),
       "the zip does not hold a file called korvel"},
      {"missing zip", linux_target("gone.zip", sha256_hex(good)),
       (dir / "gone.zip").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    put(dir / "latest.json", json_compact(manifest("0.3.0", c.targets)));
    const Outcome o = run_update({"--apply", "--manifest", (dir / "latest.json").string()});
    EXPECT_EQ(o.status, 2) << c.what;
    EXPECT_EQ(o.out, "korvel 0.2.0\nlatest 0.3.0\n") << c.what;
    EXPECT_EQ(o.err, "korvel: " + c.message + "\n") << c.what;
    expect_untouched(c.what);
  }
}

TEST_F(Update, ReplacementProblemsAreReportedAndCleanedUp) {
  const fs::path m = release("0.3.0", make_zip({{"korvel", kNew}}), "korvel.zip");
  const std::vector<std::string> args = {"--apply", "--manifest", m.string()};

  // Something already at the working folder's name is neither used nor removed.
  const fs::path work = root_ / "bin" / (".korvel-update-" + std::to_string(platform::process_id()));
  put(work / "theirs", "keep");
  Outcome o = run_update(args);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: " + work.string() + ": File exists\n");
  EXPECT_EQ(exe_bytes(), kOld);
  EXPECT_EQ(*read_file(work / "theirs"), "keep");
  fs::remove_all(work);

  // The executable's place holds a folder that a file cannot replace.
  fs::remove(exe_);
  put(exe_ / "inside", "x");
  o = run_update(args);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: cannot replace " + exe_.string() + ": Is a directory\n");
  EXPECT_EQ(*read_file(exe_ / "inside"), "x");
  EXPECT_EQ(bin_names(), std::set<std::string>{"korvel"});
}

TEST_F(Update, MissingToolsAreNamed) {
  const fs::path m = release("0.3.0", make_zip({{"korvel", kNew}}), "korvel.zip");
  const char* saved = std::getenv("PATH");
  const std::string path = saved ? saved : "";
  fs::create_directories(root_ / "empty-path");
  ::setenv("PATH", (root_ / "empty-path").c_str(), 1);
  const Outcome local = run_update({"--apply", "--manifest", m.string()});
  const Outcome remote = run_update({"--manifest", "https://portal.korvel.dev/downloads/korvel-verify/latest.json"});
  ::setenv("PATH", path.c_str(), 1);

  EXPECT_EQ(local.status, 2);
  EXPECT_EQ(local.err, "korvel: unzip would not start: No such file or directory\n");
  EXPECT_EQ(remote.status, 2);
  EXPECT_EQ(remote.err, "korvel: cannot read the release manifest: curl would not start: No such file or directory\n");
  expect_untouched("tools missing");
}

TEST_F(Update, FetchesOverHttpWithAddressesRelativeToTheManifest) {
  const std::string zip = make_zip({{"korvel", kNew}});
  const std::string m = json_compact(manifest("0.3.0", linux_target("builds/korvel.zip", sha256_hex(zip))));
  testing::TestHttpServer server({{"/dl/latest.json", m}, {"/dl/builds/korvel.zip", zip}});

  Outcome o = run_update({"--apply", "--manifest", server.base() + "/dl/latest.json"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "korvel 0.2.0\nlatest 0.3.0\nupdated to 0.3.0.\n");
  EXPECT_EQ(exe_bytes(), kNew);
  EXPECT_EQ(bin_names(), std::set<std::string>{"korvel"});

  reset_exe();
  const std::string missing = server.base() + "/dl/missing.json";
  o = run_update({"--apply", "--manifest", missing});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: cannot read the release manifest: could not fetch " + missing +
                       ": curl: (22) The requested URL returned error: 404\n");
  expect_untouched("404");
}

TEST(UpdateDefaults, TheManifestLivesOnThePortal) {
  EXPECT_EQ(default_manifest(), "https://portal.korvel.dev/downloads/korvel-verify/latest.json");
}

}  // namespace
}  // namespace korvel::update
