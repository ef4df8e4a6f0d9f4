#include "inspect/signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace korvel::signature {
namespace {

namespace fs = std::filesystem;

// This folder's own fixtures (KORVEL_TEST_DATA is the shared tests/fixtures).
const fs::path kData = fs::path(KORVEL_SOURCE_DIR) / "tests" / "inspect" / "fixtures";

std::string recorded(const std::string& name) {
  std::ifstream in(kData / "codesign" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(ParseCodesign, DeveloperIdWithHardenedRuntime) {
  for (const auto& text : {recorded("developer_id.txt"), with_crlf(recorded("developer_id.txt"))}) {
    const Signature s = parse_codesign(text);
    EXPECT_TRUE(s.is_signed);
    EXPECT_EQ(s.identity, "Developer ID Application: Example Audio GmbH (AB12CD34EF)");  // the first of three
    EXPECT_EQ(s.team, "AB12CD34EF");
    EXPECT_FALSE(s.ad_hoc);
    EXPECT_TRUE(s.hardened_runtime);
    EXPECT_EQ(s.ticket_stapled, std::nullopt);
  }
}

TEST(ParseCodesign, AdHoc) {
  const Signature s = parse_codesign(recorded("adhoc.txt"));
  EXPECT_TRUE(s.is_signed);
  EXPECT_TRUE(s.ad_hoc);
  EXPECT_EQ(s.team, std::nullopt);  // "not set"
  EXPECT_EQ(s.identity, std::nullopt);
  EXPECT_FALSE(s.hardened_runtime);
  EXPECT_EQ(describe(s), "ad hoc signature (not a Developer ID), hardened runtime off");
}

TEST(ParseCodesign, LineRules) {
  // The code directory's flags alone mark an ad hoc signature; a later team line replaces an
  // earlier one, and "not set" clears it again.
  EXPECT_TRUE(parse_codesign("CodeDirectory v=20400 flags=0x2(adhoc)\n").ad_hoc);
  EXPECT_EQ(parse_codesign("TeamIdentifier=AAA\nTeamIdentifier=BBB\n").team, "BBB");
  EXPECT_EQ(parse_codesign("TeamIdentifier=AAA\nTeamIdentifier=not set\n").team, std::nullopt);
  // Only lines that begin with the key count.
  const Signature s = parse_codesign(" Authority=Someone\nNote: Signature=adhoc\nInfo CodeDirectory runtime\n");
  EXPECT_EQ(s.identity, std::nullopt);
  EXPECT_FALSE(s.ad_hoc);
  EXPECT_FALSE(s.hardened_runtime);
}

TEST(Describe, PartsInOrder) {
  Signature developer;
  developer.is_signed = true;
  developer.identity = "Developer ID Application: Example Audio GmbH (AB12CD34EF)";
  developer.team = "AB12CD34EF";
  developer.hardened_runtime = true;

  Signature stapled = developer;
  stapled.ticket_stapled = true;
  Signature unstapled = developer;
  unstapled.ticket_stapled = false;
  Signature nameless;
  nameless.is_signed = true;
  Signature ad_hoc = developer;  // ad hoc drops the identity and the team
  ad_hoc.ad_hoc = true;
  ad_hoc.hardened_runtime = false;
  ad_hoc.ticket_stapled = false;

  struct Case {
    Signature s;
    const char* want;
  } cases[] = {
      {Signature{}, "unsigned"},
      {stapled,
       "Developer ID Application: Example Audio GmbH (AB12CD34EF), team AB12CD34EF, hardened runtime on, "
       "notarisation ticket stapled"},
      {unstapled,
       "Developer ID Application: Example Audio GmbH (AB12CD34EF), team AB12CD34EF, hardened runtime on, "
       "no notarisation ticket stapled"},
      {developer, "Developer ID Application: Example Audio GmbH (AB12CD34EF), team AB12CD34EF, hardened runtime on"},
      {nameless, "signed, hardened runtime off"},
      {ad_hoc, "ad hoc signature (not a Developer ID), hardened runtime off, no notarisation ticket stapled"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.s), c.want);
}

TEST(Json, UnsignedAndSignedForms) {
  EXPECT_EQ(json_compact(json(Signature{})),
            R"j({"ad_hoc":false,"hardened_runtime":false,"identity":null,"signed":false,"team":null,)j"
            R"j("text":"unsigned","ticket_stapled":null})j");
  Signature s = parse_codesign(recorded("developer_id.txt"));
  s.ticket_stapled = false;
  EXPECT_EQ(json_compact(json(s)),
            R"j({"ad_hoc":false,"hardened_runtime":true,)j"
            R"j("identity":"Developer ID Application: Example Audio GmbH (AB12CD34EF)","signed":true,)j"
            R"j("team":"AB12CD34EF","text":"Developer ID Application: Example Audio GmbH (AB12CD34EF), team )j"
            R"j(AB12CD34EF, hardened runtime on, no notarisation ticket stapled","ticket_stapled":false})j");
}

// Runs `read` with stand-ins for codesign and xcrun (recorded outputs) on the search path.
class Read : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-signature-" + std::to_string(std::random_device{}()));
    tools_ = root_ / "bin";
    fs::create_directories(tools_);
    bundle_ = root_ / "Gain.vst3";
    fs::create_directories(bundle_);
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    ::setenv("PATH", tools_.c_str(), 1);
    ::setenv("FAKE_CODESIGN_ARGS", (root_ / "codesign-args").c_str(), 1);
    ::setenv("FAKE_XCRUN_ARGS", (root_ / "xcrun-args").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    for (const char* v : {"FAKE_CODESIGN_ARGS", "FAKE_XCRUN_ARGS", "FAKE_CODESIGN_TEXT", "FAKE_CODESIGN_STATUS",
                          "FAKE_XCRUN_STATUS"})
      ::unsetenv(v);
    fs::remove_all(root_);
  }

  void provide(const char* tool) { fs::create_symlink(kData / "tools" / tool, tools_ / tool); }
  void codesign(const char* recording, int status) {
    provide("codesign");
    ::setenv("FAKE_CODESIGN_TEXT", (kData / "codesign" / recording).c_str(), 1);
    ::setenv("FAKE_CODESIGN_STATUS", std::to_string(status).c_str(), 1);
  }
  void xcrun(int status) {
    provide("xcrun");
    ::setenv("FAKE_XCRUN_STATUS", std::to_string(status).c_str(), 1);
  }
  // The arguments a stand-in was called with, one a line; empty when it did not run.
  std::string args_of(const char* tool) {
    std::ifstream in(root_ / (std::string(tool) + "-args"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_, tools_, bundle_;
  std::string old_path_;
};

TEST_F(Read, WithoutCodesignEveryBundleIsUnsigned) {
  xcrun(0);
  const Signature s = read(bundle_);
  EXPECT_EQ(json(s), json(Signature{}));
  EXPECT_EQ(args_of("xcrun"), "");
}

TEST_F(Read, NotSignedStopsBeforeXcrun) {
  xcrun(0);
  for (int status : {1, 0}) {  // the words decide even when codesign exits with 0
    codesign("not_signed.txt", status);
    const Signature s = read(bundle_);
    EXPECT_EQ(json(s), json(Signature{}));
    EXPECT_EQ(args_of("codesign"), "-dvv\n" + bundle_.string() + "\n");
    EXPECT_EQ(args_of("xcrun"), "");
    fs::remove(tools_ / "codesign");
  }
}

TEST_F(Read, AFailingCodesignMeansUnsigned) {
  codesign("developer_id.txt", 1);
  xcrun(0);
  EXPECT_FALSE(read(bundle_).is_signed);
}

TEST_F(Read, StaplerStatusGivesTheTicket) {
  codesign("developer_id.txt", 0);
  EXPECT_EQ(read(bundle_).ticket_stapled, std::nullopt);  // no xcrun at all
  struct Case {
    int status;
    std::optional<bool> stapled;
  } cases[] = {{0, true}, {72, std::nullopt}, {65, false}, {1, false}};
  for (const auto& c : cases) {
    xcrun(c.status);
    const Signature s = read(bundle_);
    EXPECT_TRUE(s.is_signed);
    EXPECT_EQ(s.team, "AB12CD34EF");
    EXPECT_EQ(s.ticket_stapled, c.stapled) << c.status;
    EXPECT_EQ(args_of("xcrun"), "stapler\nvalidate\n" + bundle_.string() + "\n");
    fs::remove(tools_ / "xcrun");
  }
}

}  // namespace
}  // namespace korvel::signature
