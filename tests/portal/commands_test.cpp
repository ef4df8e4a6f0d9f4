// The portal commands against the fake portal, over both routes.
#include <fstream>

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "portal/creds.h"
#include "portal/portal_support.h"

namespace korvel::portal {
namespace {

namespace fs = std::filesystem;
using korvel::testing::FakePortal;
using korvel::testing::Outcome;
using korvel::testing::ScopedEnv;
using korvel::testing::TempFolder;

// A small bundle folder with a code file and a resource.
fs::path make_bundle(const fs::path& where, const std::string& name, const std::string& content = "code") {
  const fs::path bundle = where / (name + ".vst3");
  fs::create_directories(bundle / "Contents" / "x86_64-linux");
  fs::create_directories(bundle / "Contents" / "Resources");
  std::ofstream(bundle / "Contents" / "x86_64-linux" / (name + ".so")) << content;
  std::ofstream(bundle / "Contents" / "Resources" / "moduleinfo.json") << "{}";
  return bundle;
}

class Commands : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    korvel::testing::isolate_portal_env(env_, home_.path());
    env_.set("KORVEL_CONFIG_DIR", (home_ / "cfg").string());
    if (GetParam()) env_.set("KORVEL_HTTP_VIA_CURL", "1");
    env_.set("TMPDIR", tmp_.path().string());
  }
  // Staging folders, zips and request bodies are all gone, whatever the command did.
  void TearDown() override {
    for (const auto& e : fs::directory_iterator(tmp_.path())) ADD_FAILURE() << "left behind: " << e.path();
  }

  // Stores a sign-in for the portal, as login would.
  void sign_in(const FakePortal& portal, const Json& org = "acme", const std::string& token = "tok-good") {
    Json doc = load_creds();
    doc["servers"][portal.url()] = Json{{"token", token}, {"org", org}, {"saved_at", iso_now()}};
    ASSERT_TRUE(save_creds(doc).ok());
  }

  Outcome korvel(std::vector<std::string> args) { return korvel::testing::run_korvel_command(args); }

  TempFolder home_;
  TempFolder work_;
  TempFolder tmp_;
  ScopedEnv env_;
};

TEST_P(Commands, WhoamiWithStoredOrEnvironmentToken) {
  FakePortal portal;
  auto o = korvel({"whoami", "--server", portal.url()});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: not logged in to " + portal.url() + "; run `korvel login`\n");

  sign_in(portal);
  o = korvel({"whoami", "--server", portal.url() + "//"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "server  " + portal.url() +
                       "\n"
                       "user    dev@example.com (Dana Dev)\n"
                       "org     acme (owner)\n"
                       "scope   submit\n"
                       "expires 2031-01-01T00:00:00Z\n"
                       "token   stored in " + cred_file().string() + "\n");
  EXPECT_EQ(portal.requests().back()["headers"]["authorization"][0], "Bearer tok-good");

  o = korvel({"whoami", "--server", portal.url(), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Json j = Json::parse(o.out);
  EXPECT_EQ(o.out.find("{\"credential\":"), 0u);
  EXPECT_EQ(j["server"], portal.url());
  EXPECT_EQ(j["organisations"].size(), 2u);

  // KORVEL_TOKEN wins over the store, and is named as the source.
  env_.set("KORVEL_TOKEN", "tok-good");
  env_.set("KORVEL_CONFIG_DIR", (home_ / "empty").string());
  env_.set("KORVEL_SERVER", portal.url());
  o = korvel({"whoami"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\ntoken   from KORVEL_TOKEN\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_ / "empty"));

  // A token with a line break never goes out as a header.
  const size_t before = portal.requests().size();
  env_.set("KORVEL_TOKEN", "tok-good\r\nx-admin: yes");
  o = korvel({"whoami"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: a header with a line break\n");
  EXPECT_EQ(portal.requests().size(), before);

  env_.set("KORVEL_TOKEN", "tok-revoked");
  o = korvel({"whoami"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: the server does not accept this token (expired or revoked); run `korvel login`\n");
}

TEST_P(Commands, WhoamiOrganisationLine) {
  FakePortal portal(Json{{"me", {{"credential", {{"scope", 1}}}, {"user", "nobody"}}}});
  sign_in(portal, nullptr);
  auto o = korvel({"whoami", "--server", portal.url()});
  ASSERT_EQ(o.status, 0) << o.err;
  // No org_id and every entry has a string id: no entry matches, no organisation is known.
  EXPECT_EQ(o.out, "server  " + portal.url() + "\nuser    ? ()\norg     -\nscope   session\ntoken   stored in " +
                       cred_file().string() + "\n");
}

TEST_P(Commands, LogoutRevokesOnceAndForgetsTheToken) {
  FakePortal portal;
  sign_in(portal);
  Json doc = load_creds();
  doc["servers"]["https://other.example"] = Json{{"token", "keep-me"}};
  ASSERT_TRUE(save_creds(doc).ok());

  auto o = korvel({"logout", "--server", portal.url() + "/"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "logged out of " + portal.url() + "; the token is revoked\n");
  EXPECT_FALSE(load_creds()["servers"].contains(portal.url()));
  EXPECT_EQ(load_creds()["servers"]["https://other.example"]["token"], "keep-me");
  EXPECT_EQ(portal.requests().back()["method"], "DELETE");

  o = korvel({"logout", "--server", portal.url()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "not logged in to " + portal.url() + "; nothing to do\n");

  // KORVEL_TOKEN is not what logout revokes.
  env_.set("KORVEL_TOKEN", "tok-good");
  o = korvel({"logout", "--server", portal.url()});
  EXPECT_EQ(o.out, "not logged in to " + portal.url() + "; nothing to do\n");
  env_.unset("KORVEL_TOKEN");

  sign_in(portal, "acme", "tok-already-gone");
  o = korvel({"logout", "--server", portal.url()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "logged out of " + portal.url() + "; the token was already revoked or had expired\n");
  EXPECT_EQ(korvel({"logout", "--server", portal.url(), "--json"}).err, "korvel: unknown option --json\n");
}

TEST_P(Commands, LogoutWithTheServerGone) {
  std::string url;
  {
    FakePortal portal;
    url = portal.url();
    sign_in(portal);
  }
  auto o = korvel({"logout", "--server", url});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err.rfind("korvel: the stored token is gone, but the server could not be asked to revoke it: cannot reach ",
                        0),
            0u)
      << o.err;
  EXPECT_FALSE(load_creds()["servers"].contains(url));
}

TEST_P(Commands, SubmitFollowsTheRunToItsVerdict) {
  FakePortal portal;
  sign_in(portal);
  make_bundle(work_.path(), "Echo");
  auto o = korvel({"submit", work_.path().string(), "--server", portal.url(), "--interval", "0.05"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto seen = portal.requests();
  ASSERT_GE(seen.size(), 3u);
  const Json& upload = seen[0];
  EXPECT_EQ(upload["path"], "/v1/orgs/acme/products/echo/bundles");
  EXPECT_EQ(upload["headers"]["x-content-sha256"][0], upload["upload_sha256"]);
  EXPECT_EQ(upload["headers"]["x-korvel-cli-version"][0], "0.2.0");
  const std::string hash = upload["upload_sha256"];
  EXPECT_EQ(seen[1]["path"], "/v1/orgs/acme/signers");
  EXPECT_EQ(Json::parse(seen[2]["body"].get<std::string>()),
            (Json{{"bundle", "b-echo-" + hash.substr(0, 8)}, {"film", false}, {"kind", "test"}, {"product", "echo"}}));
  EXPECT_EQ(o.out,
            "uploaded  echo  bundle " + hash.substr(0, 16) +
                "\n"
                "signer    the bundle has no valid Developer ID signature (no Apple Team ID is registered); a release "
                "run needs one\n"
                "queued    run r-41 · test run, full matrix\n"
                "r-41  test  queued\n  queue position 2\n"
                "r-41  test  running\n"
                "r-41  test  complete  pass\n  tier 1  1 of 1 targets passed\n"
                "  vst3-linux           pass  10 passed, 0 failed\n"
                "report: https://portal.example/r/41\n");
  EXPECT_EQ(o.err, "");
}

TEST_P(Commands, SubmitOfAZipUploadsItUnchangedAndDeduplicates) {
  FakePortal portal(Json{{"signers", {{{"kind", "apple_team"}, {"identifier", "T1"}, {"status", "registered"}}}},
                         {"signature", {{"signed", true}, {"valid", true}, {"ad_hoc", false}, {"team", "T1"}}}});
  sign_in(portal);
  const fs::path zip = work_ / "My.Plugin.ZIP";
  std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04 not really a zip");
  const std::vector<std::string> args{"submit", zip.string(), "--release", "--film", "--no-wait", "--json",
                                      "--server", portal.url()};
  auto o = korvel(args);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Json::parse(o.out)["id"], "r-41");
  EXPECT_NE(o.err.find("signer    team T1 matches your registered identity (registered)\n"), std::string::npos);
  EXPECT_NE(o.err.find("queued    run r-41 · release run, full matrix\n"), std::string::npos);
  const auto seen = portal.requests();
  EXPECT_EQ(seen[0]["path"], "/v1/orgs/acme/products/my.plugin/bundles");
  EXPECT_EQ(seen[0]["upload_sha256"], sha256_file(zip).value());
  EXPECT_EQ(Json::parse(seen[2]["body"].get<std::string>())["film"], true);

  o = korvel(args);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("queued    r-41 already exists for this bundle and kind (not run twice)\n"), std::string::npos);
}

TEST_P(Commands, SubmitEndings) {
  FakePortal portal;
  sign_in(portal);
  const fs::path bundle = make_bundle(work_.path(), "Echo");
  const std::string server = portal.url();

  auto o = korvel({"submit", bundle.string(), "--server", server, "--product", "failing", "--fast", "--interval", "0"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.out.find("queued    run r-41 · tier 1, fast lane\n"), std::string::npos);
  EXPECT_NE(o.out.find("  vst3-linux           fail  9 passed, 1 failed  (marginal)  1 scenario failed\n"),
            std::string::npos);
  EXPECT_NE(o.out.find("report: " + server + "/r/41\n"), std::string::npos);

  o = korvel({"submit", bundle.string(), "--server", server, "--product", "stuck", "--interval", "0.1", "--timeout",
              "0.5"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: still running after 0 s; follow it with `korvel status r-42 --watch`\n");

  o = korvel({"submit", bundle.string(), "--server", server, "--product", "refused"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "korvel: not queued: your plan allows no more runs this month (over_allowance) (recorded as r-900; it does "
            "not count against your allowance)\n");

  o = korvel({"submit", bundle.string(), "--server", server, "--product", "x", "--json", "--interval", "0"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Json::parse(o.out)["verdict"], "pass");
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);

  // A token the portal no longer takes ends the upload.
  sign_in(portal, "acme", "tok-old");
  o = korvel({"submit", bundle.string(), "--server", server});
  EXPECT_EQ(o.err,
            "korvel: the upload was refused: the server does not accept this token (expired or revoked); run `korvel "
            "login`\n");
}

TEST_P(Commands, SubmitRefusesBeforeUploading) {
  FakePortal portal;
  sign_in(portal);
  make_bundle(work_ / "two", "A");
  make_bundle(work_ / "two" / "sub", "B");
  fs::create_directories(work_ / "none");
  std::ofstream(work_ / "notes.txt") << "x";
  const std::string usage =
      "usage: korvel submit <bundle.vst3 | folder | bundle.zip | file.korvel> --product <slug> [--test | --release | "
      "--fast] [--film] [--no-wait] [--json]\n               [--org <slug>] [--server <url>] [--interval <s>] "
      "[--timeout <s>]\n";
  const std::string server = portal.url();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"submit"}, usage},
      {{"submit", "x", "--product"}, "--product needs a value\n" + usage},
      {{"submit", "x", "--plate"}, "a plate-only submission is not available yet: the portal takes plug-in bundles only\n"},
      {{"submit", "x", "--release", "--fast"}, "pick one of --test, --release, --fast\n"},
      {{"submit", "x", "--film"}, "an evidence film is recorded for release runs only\n"},
      {{"submit", (work_ / "two").string(), "--server", server},
       "2 .vst3 bundles in " + (work_ / "two").string() + "; send one: A.vst3, B.vst3\n"},
      {{"submit", (work_ / "none").string(), "--server", server}, "no .vst3 bundle in " + (work_ / "none").string() + "\n"},
      {{"submit", (work_ / "notes.txt").string(), "--server", server},
       (work_ / "notes.txt").string() + " is not a .vst3 bundle, a folder, a .zip or a .korvel pack\n"},
      {{"submit", (work_ / "gone.vst3").string(), "--server", server}, (work_ / "gone.vst3").string() + " does not exist\n"},
      {{"submit", "x", "--server", "http://127.0.0.1:0x"}, "http://127.0.0.1:0x: bad port\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.back());
    const auto o = korvel(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "korvel: " + message);
  }
  EXPECT_TRUE(portal.requests().empty());
}

TEST_P(Commands, StatusAndRuns) {
  FakePortal portal;
  env_.set("KORVEL_TOKEN", "tok-good");
  env_.set("KORVEL_SERVER", portal.url());
  const fs::path bundle = make_bundle(work_.path(), "Echo");
  ASSERT_EQ(korvel({"submit", bundle.string(), "--no-wait"}).status, 0);

  auto o = korvel({"status", "41"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "r-41  test  queued\n  queue position 2\n");
  EXPECT_EQ(portal.requests().back()["path"], "/v1/orgs/acme/runs/r-41");

  o = korvel({"status", "r-r41", "--watch", "--json", "--interval", "0"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Json::parse(o.out)["status"], "complete");
  EXPECT_NE(o.err.find("r-41  test  running\n"), std::string::npos);

  o = korvel({"status", "r-99"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: no run r-99 (no_run)\n");
  EXPECT_EQ(korvel({"status"}).err,
            "korvel: usage: korvel status <run> [--watch] [--json] [--org <slug>] [--server <url>]\n");

  o = korvel({"runs", "--limit", "many", "--org", "acme"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(portal.requests().back()["path"], "/v1/orgs/acme/runs?limit=20");
  EXPECT_EQ(o.out, "r-41       test     complete   -      echo\n");
  o = korvel({"runs", "--product", "other", "--limit", "3"});
  EXPECT_EQ(portal.requests().back()["path"], "/v1/orgs/acme/runs?limit=3&product=other");
  EXPECT_EQ(o.out, "no runs yet\n");
  // A product name is one query value: it cannot add parameters of its own.
  korvel({"runs", "--product", "x&org=other#y"});
  EXPECT_EQ(portal.requests().back()["path"], "/v1/orgs/acme/runs?limit=20&product=x%26org%3Dother%23y");
  o = korvel({"runs", "--json"});
  EXPECT_EQ(Json::parse(o.out)["runs"].size(), 1u);
}

TEST_P(Commands, RunsListing) {
  FakePortal portal(Json{{"runs",
                          {{{"id", "r-1"}, {"kind", "release"}, {"status", "complete"}, {"verdict", "pass"},
                            {"product", "echo"}},
                           Json::object()}}});
  sign_in(portal);
  auto o = korvel({"runs", "--server", portal.url()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "r-1        release  complete   pass   echo\n?          ?        ?          -      ?\n");
  // Without an organisation in the store, /v1/me names it (or asks for one).
  sign_in(portal, nullptr);
  EXPECT_EQ(korvel({"runs", "--server", portal.url()}).status, 0);
  EXPECT_EQ(portal.requests().back()["path"], "/v1/orgs/acme/runs?limit=20");
}

TEST_P(Commands, LoginThroughTheBinary) {
  FakePortal portal(Json{{"token_answers", {"authorization_pending", "ok"}}});
  auto o = korvel({"login", "--server", portal.url()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("logged in to " + portal.url() + ": organisation acme"), std::string::npos);
  EXPECT_EQ(load_creds()["servers"][portal.url()]["token"], "tok-new");
  o = korvel({"whoami", "--server", portal.url()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("org     acme (owner)\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Routes, Commands, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "curl" : "direct"; });

}  // namespace
}  // namespace korvel::portal
