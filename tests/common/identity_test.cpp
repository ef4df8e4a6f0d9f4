/*
 * Fixes the exact bytes that go into the hashes of bundles, suites and runs by building the same
 * input here and passing it to sha256_hex. A bundle's relative paths are gathered by collect and
 * hashed in sorted order, each with its file's contents or its link's target, while run_id joins
 * its inputs as length-prefixed fields. Other tests change one input at a time to see whether the
 * result moves. The bundle tests work on real files, links and a pipe in a temporary folder. The
 * last test covers which journal versions are accepted.
 */
#include "common/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/sha256.h"

namespace korvel::identity {
namespace {

namespace fs = std::filesystem;

// The length of a field as eight little-endian bytes, then the field.
std::string field(std::string_view bytes) {
  std::string out;
  std::uint64_t n = bytes.size();
  // Takes the lowest byte first: a length of 300 gives 0x2C, 0x01 and six zero bytes, whatever the
  // byte order of the machine.
  for (int i = 0; i < 8; ++i, n >>= 8) out += static_cast<char>(n & 0xFF);
  return out + std::string(bytes);
}

class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number in the name keeps test processes running side by side out of each other's
    // files.
    root_ = fs::temp_directory_path() / ("korvel-identity-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes the missing parent folders and replaces a file already there. The stream closes at the
  // end of its statement, so a hash taken next reads the full contents.
  void put(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string hash(const fs::path& bundle) {
    auto h = bundle_hash(bundle);
    // ASSERT_TRUE can't be used in a function that returns a value, so a failure is recorded here
    // and the empty text keeps the caller from reading a result that isn't there.
    EXPECT_TRUE(h.ok()) << h.message();
    return h.ok() ? *h : "";
  }

  fs::path root_;
};

TEST_F(Identity, BundleHashCoversSortedPathsWithContentsAndLinkTargets) {
  const fs::path b = root_ / "Plug.vst3";
  put(b / "Contents/x86_64-linux/Plug.so", "ELF");
  put(b / "Contents/Resources/a b.txt", "");
  fs::create_directories(b / "Contents/empty");  // an empty folder adds nothing
  fs::create_symlink("x86_64-linux/Plug.so", b / "Contents/link");

  std::vector<std::string> paths;
  ASSERT_TRUE(collect(b, b, paths).ok());
  // Sorted here so that the test relies on no order from collect. The order is by bytes, which
  // puts the capital R of "Resources" before "link".
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Contents/Resources/a b.txt", "Contents/link",
                                             "Contents/x86_64-linux/Plug.so"}));

  // A link adds its target as written, not the "ELF" it leads to. The empty file still adds its
  // path and a zero length.
  const std::string want = sha256_hex(field("Contents/Resources/a b.txt") + field("") +
                                      field("Contents/link") + field("x86_64-linux/Plug.so") +
                                      field("Contents/x86_64-linux/Plug.so") + field("ELF"));
  EXPECT_EQ(hash(b), want);
}

TEST_F(Identity, BundleHashFollowsNamesContentsAndLinksButNotTimesOrModes) {
  const fs::path b = root_ / "Plug.vst3";
  put(root_ / "outside.txt", "one");
  // Starts from nothing each time, so no change made by one case reaches the next.
  auto build = [&] {
    fs::remove_all(b);
    put(b / "Contents/a.txt", "alpha");
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    put(b / "Contents/sub/b.bin", std::string("\0\1\2", 3));
    fs::create_symlink(root_ / "outside.txt", b / "Contents/out");
  };
  build();
  const std::string base = hash(b);
  ASSERT_EQ(base.size(), 64u);

  // Timestamps, permissions and what a link points at outside the bundle do not count.
  fs::last_write_time(b / "Contents/a.txt", fs::file_time_type::clock::now() - std::chrono::hours(5));
  // The owner can still read the file; without that the hash could not open it.
  fs::permissions(b / "Contents/a.txt", fs::perms::owner_read);
  put(root_ / "outside.txt", "two, longer");
  EXPECT_EQ(hash(b), base);

  // Each change is a small one: the added file is empty, the new content has the same length as
  // the old, and the move keeps the file's name and bytes.
  struct Change { const char* what; std::function<void()> apply; } changes[] = {
      {"rename", [&] { fs::rename(b / "Contents/a.txt", b / "Contents/c.txt"); }},
      {"add", [&] { put(b / "Contents/new", ""); }},
      {"remove", [&] { fs::remove(b / "Contents/sub/b.bin"); }},
      {"content", [&] { put(b / "Contents/a.txt", "alphA"); }},
      {"retarget", [&] { fs::remove(b / "Contents/out"); fs::create_symlink("elsewhere", b / "Contents/out"); }},
      {"move between folders", [&] { fs::rename(b / "Contents/sub/b.bin", b / "Contents/b.bin"); }},
  };
  for (const auto& c : changes) {
    build();
    // The rebuilt bundle has to match the first before the change is made, so a difference
    // afterwards comes from that change alone.
    ASSERT_EQ(hash(b), base);
    c.apply();
    EXPECT_NE(hash(b), base) << c.what;
  }
}

TEST_F(Identity, BundleHashIgnoresTheOrderFilesWereMadeIn) {
  const char* names[] = {"z", "a", "m/q", "m/b", "B"};
  for (const char* n : names) put(root_ / "One.vst3" / n, n);
  // The same files in reverse order. The two bundles have different names, so this also shows that
  // a bundle's own name is not part of its hash.
  for (int i = 4; i >= 0; --i) put(root_ / "Two.vst3" / names[i], names[i]);
  EXPECT_EQ(hash(root_ / "One.vst3"), hash(root_ / "Two.vst3"));
}

TEST_F(Identity, BundleThatIsOneFileHashesItUnderTheEmptyPath) {
  put(root_ / "Odd.vst3", "bytes");
  std::vector<std::string> paths;
  ASSERT_TRUE(collect(root_ / "Odd.vst3", root_ / "Odd.vst3", paths).ok());
  // A file relative to itself has no path left, so the one entry is an empty text, hashed with a
  // length of zero.
  EXPECT_EQ(paths, std::vector<std::string>{""});
  EXPECT_EQ(hash(root_ / "Odd.vst3"), sha256_hex(field("") + field("bytes")));
}

TEST_F(Identity, BundleHashFailuresNameThePath) {
  const fs::path missing = root_ / "Missing.vst3";
  auto r = bundle_hash(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), missing.string() + ": No such file or directory");

  // A pipe has no contents to hash; reading it would wait forever.
  const fs::path b = root_ / "Pipe.vst3";
  fs::create_directories(b);
  ASSERT_EQ(::mkfifo((b / "fifo").c_str(), 0600), 0);
  r = bundle_hash(b);
  ASSERT_FALSE(r.ok());
  // The message names the pipe inside the bundle, not the bundle.
  EXPECT_EQ(r.message(), (b / "fifo").string() + ": not a regular file, folder or link");
}

TEST(SuiteHash, NamesAndTextsEachEndWithAZeroByteThenTheProfiles) {
  const std::vector<std::pair<std::string, std::string>> features = {{"a.feature", "one"}, {"b.feature", "two"}};
  // Built by count, since a "\0" literal would be read as an empty string.
  const std::string z(1, '\0');
  EXPECT_EQ(suite_hash(features, "profiles"),
            sha256_hex("a.feature" + z + "one" + z + "b.feature" + z + "two" + z + "profiles"));
  EXPECT_EQ(suite_hash({}, ""), sha256_hex(""));
  // Order and the boundary between name and text both count.
  EXPECT_NE(suite_hash({features[1], features[0]}, "profiles"), suite_hash(features, "profiles"));
  // Both pairs join to "abc"; only the zero byte between name and text tells them apart.
  EXPECT_NE(suite_hash({{"ab", "c"}}, ""), suite_hash({{"a", "bc"}}, ""));
}

TEST(RunId, IsStableAndTakesEveryFieldWithItsLength) {
  const Json profile = {{"name", "Synth"}, {"cpu_budget", 0.5}, {"chord", {60, 64, 67}}};
  const std::string id = run_id("s", "b", "vst3-linux", profile, "");
  // The prefix "r-" and the first ten hex digits of the hash.
  ASSERT_EQ(id.size(), 12u);
  EXPECT_EQ(id.substr(0, 2), "r-");
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos);
  // The profile enters as compact JSON with its keys in alphabetical order, so the order they were
  // set in does not matter.
  const std::string j = R"({"chord":[60,64,67],"cpu_budget":0.5,"name":"Synth"})";
  EXPECT_EQ(id, "r-" + sha256_hex(field("s") + field("b") + field("vst3-linux") + field(j) + field("")).substr(0, 10));

  // The same inputs again, with the profile's keys given in another order: the same id.
  Json reordered = Json::object();
  reordered["name"] = "Synth";
  reordered["chord"] = {60, 64, 67};
  reordered["cpu_budget"] = 0.5;
  EXPECT_EQ(run_id("s", "b", "vst3-linux", reordered, ""), id);

  // Without the lengths, "sb" with nothing and "s" with "b" would run together into the same
  // bytes.
  EXPECT_NE(run_id("sb", "", "vst3-linux", profile, ""), run_id("s", "b", "vst3-linux", profile, ""));
  EXPECT_NE(run_id("s", "b", "vst3-macos", profile, ""), id);
  EXPECT_NE(run_id("s", "b", "vst3-linux", Json(nullptr), ""), id);
  EXPECT_NE(run_id("s", "b", "vst3-linux", profile, "nan"), id);

  // A later class of the bundle is a sixth field; none (the first class) leaves the five alone.
  EXPECT_EQ(run_id("s", "b", "vst3-linux", profile, "", ""), id);
  const std::string later = run_id("s", "b", "vst3-linux", profile, "", "4B52564C4D554C5450524F4300000002");
  EXPECT_EQ(later, "r-" + sha256_hex(field("s") + field("b") + field("vst3-linux") + field(j) + field("") +
                                     field("4B52564C4D554C5450524F4300000002"))
                              .substr(0, 10));
  EXPECT_NE(later, id);
  // The class id itself is hashed, not just the fact that one was given.
  EXPECT_NE(run_id("s", "b", "vst3-linux", profile, "", "4B52564C4D554C5450524F4300000003"), later);
}

TEST(CheckVersion, AcceptsOneAndExplainsTheRest) {
  EXPECT_TRUE(check_version(Json::parse(R"({"schema_version": 1})")).ok());
  // Built from a C++ int instead of parsed from text: the number may be held as another integer
  // type and has to be accepted just the same.
  EXPECT_TRUE(check_version(Json{{"schema_version", 1}}).ok());
  const std::string none = "this is not a korvel journal (no schema_version)";
  // Only a whole number of zero or more counts as a version, so -1, 1.0, "1" and an array are
  // taken for something other than a journal, while 0 and 2 are told they are too old or too new.
  struct Case { const char* journal; std::string message; } cases[] = {
      {R"({"schema_version": 2})", "the journal is schema_version 2; this korvel reads 1. Update korvel"},
      {R"({"schema_version": 0})", "the journal is schema_version 0, which this korvel no longer reads"},
      {R"({})", none},
      {R"({"schema_version": -1})", none},
      {R"({"schema_version": 1.0})", none},
      {R"({"schema_version": "1"})", none},
      {R"([1])", none},
  };
  for (const auto& c : cases) {
    auto r = check_version(Json::parse(c.journal));
    ASSERT_FALSE(r.ok()) << c.journal;
    EXPECT_EQ(r.message(), c.message) << c.journal;
  }
}

}  // namespace
}  // namespace korvel::identity
