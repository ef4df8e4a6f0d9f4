// The configuration folder, the credentials file and the shared pieces of
// every portal command (arguments, server, identity, refusals).
#include <fstream>

#include <gtest/gtest.h>

#include "portal/client.h"
#include "portal/creds.h"
#include "portal/portal_support.h"

namespace korvel::portal {
namespace {

namespace fs = std::filesystem;
using korvel::testing::mode_of;
using korvel::testing::ScopedEnv;
using korvel::testing::TempFolder;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Creds : public ::testing::Test {
 protected:
  void SetUp() override { korvel::testing::isolate_portal_env(env_, home_.path()); }
  TempFolder home_;
  ScopedEnv env_;
};

TEST_F(Creds, ConfigFolderPrecedence) {
  EXPECT_EQ(config_dir(), home_.path() / ".config" / "korvel");
  env_.set("XDG_CONFIG_HOME", "/x/cfg");
  env_.set("KORVEL_CONFIG_DIR", "");
  EXPECT_EQ(cred_file(), fs::path("/x/cfg/korvel/credentials.json"));
  env_.set("KORVEL_CONFIG_DIR", "/y/korvel-here");
  EXPECT_EQ(config_dir(), fs::path("/y/korvel-here"));
  env_.unset("HOME");
  env_.unset("KORVEL_CONFIG_DIR");
  env_.unset("XDG_CONFIG_HOME");
  EXPECT_EQ(config_dir(), fs::path("./.config/korvel"));
}

TEST_F(Creds, SaveWritesPrivatelyAndKeepsUnknownKeys) {
  env_.set("KORVEL_CONFIG_DIR", (home_ / "deep" / "cfg").string());
  Json doc = load_creds();
  EXPECT_EQ(doc, (Json{{"servers", Json::object()}, {"version", 1}}));
  doc["extra"] = "kept";
  doc["servers"]["https://p"] = Json{{"token", "secret-token"}, {"saved_at", "2026-01-01T00:00:00Z"}};
  ASSERT_TRUE(save_creds(doc).ok());

  EXPECT_EQ(mode_of(home_ / "deep" / "cfg"), 0700u);
  EXPECT_EQ(mode_of(cred_file()), 0600u);
  const std::string text = slurp(cred_file());
  EXPECT_EQ(text.substr(0, 4), "{\n  ");
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(load_creds(), doc);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_dir()), fs::directory_iterator()), 1);
}

TEST_F(Creds, BrokenFileReadsAsFreshAndIsReplaced) {
  env_.set("KORVEL_CONFIG_DIR", home_.path().string());
  for (const char* broken : {"{not json", "[1,2]", "{\"servers\": []}", ""}) {
    std::ofstream(cred_file()) << broken;
    EXPECT_EQ(load_creds(), (Json{{"servers", Json::object()}, {"version", 1}})) << broken;
  }
  fs::permissions(cred_file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(save_creds(load_creds()).ok());
  EXPECT_EQ(mode_of(cred_file()), 0600u);
}

TEST_F(Creds, FailedSaveLeavesTheOldFile) {
  env_.set("KORVEL_CONFIG_DIR", (home_ / "cfg").string());
  Json doc = load_creds();
  doc["servers"]["https://p"] = Json{{"token", "old"}};
  ASSERT_TRUE(save_creds(doc).ok());
  // The temporary file's name is taken by a folder: the write fails, the old file stays.
  const fs::path blocker = home_ / "cfg" / ("credentials.json." + std::to_string(::getpid()) + ".tmp");
  fs::create_directory(blocker);
  fs::create_directory(blocker / "inside");
  doc["servers"]["https://p"]["token"] = "new";
  auto saved = save_creds(doc);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message().rfind(blocker.string() + ": ", 0), 0u) << saved.message();
  EXPECT_EQ(load_creds()["servers"]["https://p"]["token"], "old");

  // A configuration folder that cannot be made.
  std::ofstream(home_ / "file") << "x";
  env_.set("KORVEL_CONFIG_DIR", (home_ / "file" / "cfg").string());
  saved = save_creds(doc);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.message().rfind((home_ / "file" / "cfg").string() + ": ", 0), 0u) << saved.message();
}

TEST(IsoNow, Form) {
  const std::string now = iso_now();
  ASSERT_EQ(now.size(), 20u);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now[19], 'Z');
  EXPECT_GE(now, "2024-01-01T00:00:00Z");
}

TEST(ReadArgs, Forms) {
  const std::vector<std::string> values{"--server", "--org"}, switches{"--json"};
  auto a = read_args({"x", "--org", "a", "-", "--json", "-x", "--org", "b"}, values, switches);
  ASSERT_TRUE(a.ok()) << a.message();
  EXPECT_EQ(a->positional, (std::vector<std::string>{"x", "-", "-x"}));
  EXPECT_EQ(a->value("--org"), "b");
  EXPECT_TRUE(a->has("--json"));
  EXPECT_FALSE(a->value("--server"));

  EXPECT_EQ(read_args({"--server"}, values, switches).message(), "--server needs a value");
  EXPECT_EQ(read_args({"--org=a"}, values, switches).message(), "unknown option --org=a");
  EXPECT_EQ(read_args({"--"}, values, switches).message(), "unknown option --");
}

TEST_F(Creds, ServerAddress) {
  Args none;
  EXPECT_EQ(server_of(none).value(), "https://portal.korvel.dev");
  env_.set("KORVEL_SERVER", "http://127.0.0.1:9///");
  EXPECT_EQ(server_of(none).value(), "http://127.0.0.1:9");
  Args given;
  given.values["--server"] = "ftp://x/";
  EXPECT_EQ(server_of(given).message(), "ftp://x: a server address starts with http:// or https://");
  given.values["--server"] = "https://x:port";
  EXPECT_EQ(server_of(given).message(), "https://x:port: bad port");
}

TEST_F(Creds, IdentityFromEnvironmentOrStore) {
  env_.set("KORVEL_CONFIG_DIR", home_.path().string());
  Args args;
  EXPECT_EQ(auth_for(args, "https://p").message(), "not logged in to https://p; run `korvel login`");

  Json doc = load_creds();
  doc["servers"]["https://p"] = Json{{"token", "stored"}, {"org", "acme"}};
  doc["servers"]["https://q"] = Json{{"token", 5}};
  ASSERT_TRUE(save_creds(doc).ok());
  auto stored = auth_for(args, "https://p");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->token, "stored");
  EXPECT_EQ(stored->org, "acme");
  EXPECT_FALSE(stored->from_env);
  EXPECT_FALSE(auth_for(args, "https://q").ok());

  env_.set("KORVEL_ORG", "from-env");
  EXPECT_EQ(auth_for(args, "https://p")->org, "from-env");
  args.values["--org"] = "from-option";
  EXPECT_EQ(auth_for(args, "https://p")->org, "from-option");

  env_.set("KORVEL_TOKEN", "env-token");
  auto from_env = auth_for(Args{}, "https://none");
  ASSERT_TRUE(from_env.ok());
  EXPECT_EQ(from_env->token, "env-token");
  EXPECT_TRUE(from_env->from_env);
  EXPECT_EQ(from_env->org, "from-env");
}

TEST(ApiError, Messages) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const std::string long_body(300, 'x');
  const Case cases[] = {
      {401, R"({"error":{"code":"c","message":"m"}})",
       "the server does not accept this token (expired or revoked); run `korvel login`"},
      {403, R"({"error":{"code":"forbidden","message":"not yours"}})", "not yours (forbidden)"},
      {400, R"({"error":"invalid_grant","error_description":"the grant is gone"})", "the grant is gone (invalid_grant)"},
      {400, R"({"error":"invalid_grant"})", "invalid_grant"},
      {408, R"({"error":{"code":""},"error_description":""})",
       R"(the server answered 408 {"error":{"code":""},"error_description":""})"},
      {400, R"({"error":{"message":"no code"}})", R"(the server answered 400 {"error":{"message":"no code"}})"},
      {400, R"({"error_description":"only a description"})",
       R"(the server answered 400 {"error_description":"only a description"})"},
      {502, "<html>bad gateway</html>", "the server answered 502 <html>bad gateway</html>"},
      {500, long_body, "the server answered 500 " + std::string(200, 'x')},
      {500, std::string(199, 'x') + "\xC3\xA9tail", "the server answered 500 " + std::string(199, 'x') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Resp r;
    r.status = static_cast<uint16_t>(c.status);
    r.body = c.body;
    EXPECT_EQ(api_error(r), c.message);
  }
}

}  // namespace
}  // namespace korvel::portal
