// Sign-in by device code against the fake portal, with a clock the test drives.
#include <fstream>

#include <gtest/gtest.h>

#include "portal/commands.h"
#include "portal/creds.h"
#include "portal/login.h"
#include "portal/portal_support.h"

namespace korvel::portal {
namespace {

using korvel::testing::capture;
using korvel::testing::FakePortal;
using korvel::testing::mode_of;
using korvel::testing::ScopedEnv;
using korvel::testing::TempFolder;

// Time passes only when the command sleeps; every sleep is recorded.
class FakeClock final : public Clock {
 public:
  double now() override { return t; }
  void sleep(double s) override {
    sleeps.push_back(s);
    t += s;
  }
  double t = 1000;
  std::vector<double> sleeps;
};

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    korvel::testing::isolate_portal_env(env_, home_.path());
    env_.set("KORVEL_CONFIG_DIR", (home_ / "cfg").string());
  }
  korvel::testing::Outcome login_with(FakePortal& portal, std::vector<std::string> args = {}) {
    args.push_back("--server");
    args.push_back(portal.url() + "/");
    return capture([&] { return login(args, clock_); });
  }
  TempFolder home_;
  ScopedEnv env_;
  FakeClock clock_;
};

TEST_F(Login, PendingAndSlowDownThenApproved) {
  FakePortal portal(Json{{"device", {{"interval", 2}, {"expires_in", 61}}},
                         {"token_answers", {"authorization_pending", "slow_down", "authorization_pending", "slow_down",
                                            "ok"}}});
  const auto o = login_with(portal);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "To sign in, open  http://127.0.0.1/activate\n"
            "and enter the code  WXYZ-1234\n"
            "waiting for approval (the code works for 2 minutes) ...\n"
            "logged in to " + portal.url() + ": organisation acme, scope submit, token expires 2031-01-01T00:00:00Z\n"
            "token stored in " + cred_file().string() + "\n");
  // Each slow_down lengthens every later wait by five seconds.
  EXPECT_EQ(clock_.sleeps, (std::vector<double>{2, 2, 7, 7, 12}));

  const Json record = load_creds()["servers"][portal.url()];
  EXPECT_EQ(record["token"], "tok-new");
  EXPECT_EQ(record["org"], "acme");
  EXPECT_EQ(record["expires_at"], "2031-01-01T00:00:00Z");
  EXPECT_EQ(record["saved_at"].get<std::string>().size(), 20u);
  EXPECT_EQ(mode_of(cred_file()), 0600u);
  EXPECT_EQ(mode_of(home_ / "cfg"), 0700u);

  const auto seen = portal.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(Json::parse(seen[0]["body"].get<std::string>()),
            (Json{{"client_id", "korvel-cli"}, {"label", "korvel CLI"}}));
  EXPECT_EQ(Json::parse(seen[1]["body"].get<std::string>()),
            (Json{{"client_id", "korvel-cli"}, {"device_code", "dc-1"}}));
  for (const auto& r : seen) {
    EXPECT_FALSE(r["headers"].contains("authorization"));
    EXPECT_EQ(r["headers"]["x-korvel-cli-version"][0], "0.2.0");
    EXPECT_EQ(r["headers"]["content-type"][0], "application/json");
  }
}

TEST_F(Login, StopsOnRefusalOrExpiry) {
  struct Case {
    Json script;
    std::string message;
    size_t token_polls;
  };
  const std::vector<Case> cases = {
      {Json{{"token_answers", {"authorization_pending", "access_denied"}}},
       "the request was refused on the verification page", 2},
      {Json{{"token_answers", {"expired_token"}}},
       "the code expired before it was approved; run `korvel login` again", 1},
      {Json{{"token_answers", {"weird_error"}}}, "weird_error", 1},
      // The code runs out on the clock: 10 s to live, polled every 4 s.
      {Json{{"device", {{"expires_in", 10}, {"interval", 4}}}, {"token_answers", {"authorization_pending"}}},
       "the code expired before it was approved; run `korvel login` again", 3},
      {Json{{"device", {{"omit", {"device_code"}}}}}, "the server's answer has no device code", 0},
      {Json{{"issued", {{"access_token", nullptr}}}}, "the server's answer has no token", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakePortal portal(c.script);
    const auto o = login_with(portal);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "korvel: " + c.message + "\n");
    size_t polls = 0;
    for (const auto& r : portal.requests()) polls += r["path"] == "/v1/device/token";
    EXPECT_EQ(polls, c.token_polls);
    EXPECT_FALSE(std::filesystem::exists(cred_file()));
  }
}

TEST_F(Login, DefaultsWhenTheAnswerLeavesThingsOut) {
  FakePortal portal(Json{{"device", {{"omit", {"verification_uri", "expires_in", "interval"}}}},
                         {"issued", {{"org", nullptr}, {"scope", 3}}}});
  const auto o = login_with(portal);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("To sign in, open  the verification page\n"), std::string::npos);
  EXPECT_NE(o.out.find("(the code works for 10 minutes)"), std::string::npos);
  EXPECT_NE(o.out.find(": organisation ?, scope ?, token expires 2031"), std::string::npos);
  EXPECT_EQ(clock_.sleeps, (std::vector<double>{5}));
  EXPECT_TRUE(load_creds()["servers"][portal.url()]["org"].is_null());
}

TEST_F(Login, ArgumentErrorsAndBrokenStore) {
  auto o = capture([&] { return login({"--server"}, clock_); });
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korvel: --server needs a value\nusage: korvel login [--server <url>]\n");
  o = capture([&] { return login({"--token", "x"}, clock_); });
  EXPECT_EQ(o.err, "korvel: unknown option --token\nusage: korvel login [--server <url>]\n");
  o = capture([&] { return login({"--server", "localhost:80"}, clock_); });
  EXPECT_EQ(o.err, "korvel: localhost:80: a server address starts with http:// or https://\n");

  // A credentials file that is not JSON is replaced by a whole, private one.
  std::filesystem::create_directories(home_ / "cfg");
  {
    std::ofstream f(cred_file());
    f << "{broken";
  }
  std::filesystem::permissions(cred_file(), std::filesystem::perms::all);
  FakePortal portal;
  o = login_with(portal);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(load_creds()["servers"][portal.url()]["token"], "tok-new");
  EXPECT_EQ(mode_of(cred_file()), 0600u);
}

}  // namespace
}  // namespace korvel::portal
