// korvel sign with a stand-in codesign: what the bundle's signature says, and
// how it compares with a named Team ID or the organisation's signers.
#include <fstream>

#include <gtest/gtest.h>

#include "portal/creds.h"
#include "portal/portal_support.h"

namespace korvel::portal {
namespace {

namespace fs = std::filesystem;
using korvel::testing::FakePortal;
using korvel::testing::Outcome;
using korvel::testing::ScopedEnv;
using korvel::testing::TempFolder;

constexpr const char* kDeveloperId =
    "Executable=/b/Gain.vst3/Contents/x86_64-linux/Gain.so\n"
    "CodeDirectory v=20500 size=1391 flags=0x10000(runtime) hashes=32+7 location=embedded\n"
    "Authority=Developer ID Application: Example Audio GmbH (AB12CD34EF)\n"
    "Authority=Developer ID Certification Authority\n"
    "TeamIdentifier=AB12CD34EF\n";
constexpr const char* kAdHoc =
    "CodeDirectory v=20400 size=539 flags=0x20002(adhoc,linker-signed) hashes=13+0 location=embedded\n"
    "Signature=adhoc\n"
    "TeamIdentifier=not set\n";
constexpr const char* kLastLine = "korvel did not sign anything; your credentials stayed on this machine\n";
constexpr const char* kUsage =
    "usage: korvel sign <bundle.vst3> [--org <slug>] [--server <url>]\n"
    "       korvel sign <bundle.vst3> --team <TEAMID>     (compare with a Team ID you name, no account needed)\n"
    "  korvel never signs: it checks the signature the bundle already has against your registered signing "
    "identities.\n";

class Sign : public ::testing::Test {
 protected:
  void SetUp() override {
    korvel::testing::isolate_portal_env(env_, home_.path());
    env_.set("KORVEL_CONFIG_DIR", (home_ / "cfg").string());
    // Any network use would fail: nothing listens at port 9 here.
    env_.set("KORVEL_SERVER", "http://127.0.0.1:9");
    bundle_ = work_ / "Gain.vst3";
    fs::create_directories(bundle_ / "Contents" / "x86_64-linux");
    std::ofstream(bundle_ / "Contents" / "x86_64-linux" / "Gain.so") << "code";
  }

  // Puts a codesign on PATH that describes the bundle with `text` and answers
  // the strict verification with `verify_status`.
  void codesign(const std::string& text, int verify_status) {
    fs::create_directories(tools_.path());
    std::ofstream(tools_ / "description.txt") << text;
    const fs::path script = tools_ / "codesign";
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \"$1\" in\n"
                             "  -dvv) cat '" << (tools_ / "description.txt").string() << "' >&2; exit 0;;\n"
                             "  --verify) exit " << verify_status << ";;\n"
                             "esac\nexit 64\n";
    fs::permissions(script, fs::perms::owner_all);
    env_.set("PATH", tools_.path().string() + ":" + std::getenv("PATH"));
  }

  Outcome korvel(const std::vector<std::string>& args) { return korvel::testing::run_korvel_command(args); }

  TempFolder home_, work_, tools_;
  ScopedEnv env_;
  fs::path bundle_;
};

TEST_F(Sign, NamedTeamNeedsNoAccount) {
  auto o = korvel({"sign", bundle_.string(), "--team", "AB12CD34EF"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, std::string("signature  unsigned\nintegrity  not signed\n"
                               "identity   the bundle has no valid Developer ID signature (registered: AB12CD34EF); "
                               "a release run needs one\n") + kLastLine);

  codesign(kDeveloperId, 0);
  o = korvel({"sign", work_.path().string() + "/", "--team", "AB12CD34EF"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, std::string("signature  Developer ID Application: Example Audio GmbH (AB12CD34EF), team AB12CD34EF, "
                               "hardened runtime on\n"
                               "integrity  the signature verifies\n"
                               "identity   team AB12CD34EF matches your registered identity (registered)\n") +
                       kLastLine);

  o = korvel({"sign", bundle_.string(), "--team", "OTHER", "--json"});
  EXPECT_EQ(o.status, 1);
  const Json j = Json::parse(o.out);
  EXPECT_EQ(j["detail"],
            "team AB12CD34EF is NOT a registered identity of this organisation (registered: OTHER)");
  EXPECT_EQ(j["matches_registered_identity"], false);
  EXPECT_EQ(j["signature_valid"], true);
  EXPECT_EQ(j["signature"]["team"], "AB12CD34EF");
}

TEST_F(Sign, ChangedOrAdHocBundles) {
  codesign(kDeveloperId, 1);
  auto o = korvel({"sign", bundle_.string(), "--team", "AB12CD34EF"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("integrity  the signature does NOT verify: the bundle changed after it was signed\n"),
            std::string::npos);
  EXPECT_NE(o.out.find("identity   the bundle has no valid Developer ID signature (registered: AB12CD34EF)"),
            std::string::npos);

  codesign(kAdHoc, 0);
  o = korvel({"sign", bundle_.string(), "--team", "X1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "signature  ad hoc signature (not a Developer ID), hardened runtime off");
  EXPECT_NE(o.out.find("identity   the bundle has no valid Developer ID signature (registered: X1); a release run "
                       "needs one\n"),
            std::string::npos);
}

TEST_F(Sign, OrganisationSigners) {
  codesign(kDeveloperId, 0);
  auto o = korvel({"sign", bundle_.string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "korvel: not logged in to http://127.0.0.1:9; run `korvel login` (or name a Team ID with --team)\n");

  FakePortal portal(Json{{"signers",
                          {{{"kind", "apple_team"}, {"identifier", "AB12CD34EF"}, {"status", "pinned"}},
                           {{"kind", "apple_team"}, {"identifier", "OLD"}, {"status", "revoked"}}}}});
  env_.set("KORVEL_TOKEN", "tok-good");
  env_.set("KORVEL_SERVER", portal.url());
  o = korvel({"sign", bundle_.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("identity   team AB12CD34EF matches your registered identity (pinned)\n"), std::string::npos);
  EXPECT_EQ(portal.requests().back()["path"], "/v1/orgs/acme/signers");

  FakePortal expired(Json{{"signers",
                           {{{"kind", "apple_team"}, {"identifier", "AB12CD34EF"}, {"status", "registered"},
                             {"expires_at", "2020-01-01T00:00:00Z"}}}}});
  o = korvel({"sign", bundle_.string(), "--server", expired.url(), "--org", "acme", "--json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Json::parse(o.out)["detail"],
            "team AB12CD34EF is registered but the identity expired 2020-01-01T00:00:00Z; rotate it first");

  env_.set("KORVEL_TOKEN", "tok-unknown");
  o = korvel({"sign", bundle_.string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: the server does not accept this token (expired or revoked); run `korvel login`\n");
}

TEST_F(Sign, BadArguments) {
  fs::create_directories(work_ / "two" / "A.vst3");
  fs::create_directories(work_ / "two" / "B.vst3");
  const std::string two = (work_ / "two").string();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"sign"}, kUsage},
      {{"sign", "x", "--bogus"}, std::string("unknown option --bogus\n") + kUsage},
      {{"sign", "x", "--team"}, std::string("--team needs a value\n") + kUsage},
      {{"sign", (work_ / "gone.vst3").string()}, (work_ / "gone.vst3").string() + " does not exist\n"},
      {{"sign", two, "--team", "T"}, two + ": exactly one .vst3 bundle is needed (2 found)\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.back());
    const auto o = korvel(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "korvel: " + message);
  }
}

}  // namespace
}  // namespace korvel::portal
