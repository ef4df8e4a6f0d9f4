// The bearer token never reaches a process's argument list: a recording
// stand-in for curl sees every exchange of a submission, and the real curl
// carries it out.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "portal/creds.h"
#include "portal/portal_support.h"

namespace korvel::portal {
namespace {

namespace fs = std::filesystem;
using korvel::testing::FakePortal;
using korvel::testing::ScopedEnv;
using korvel::testing::TempFolder;

// Records its argv, its standard input, the request-body file named there
// (its permission bits) and every process whose argument list holds the
// token, then hands the same configuration to the real curl.
constexpr const char* kRecorder = R"PY(#!/usr/bin/env python3
import json, os, subprocess, sys
config = sys.stdin.buffer.read().decode()
record = {"argv": sys.argv[1:], "stdin": config, "body_mode": None, "body_path": None, "token_in_argv": []}
token = None
for line in config.splitlines():
    value = line.split(" = ", 1)[1] if " = " in line else ""
    if value.startswith('"'):
        value = value[1:-1].replace('\\n', '\n').replace('\\"', '"').replace('\\\\', '\\')
    if line.startswith("data-binary = "):
        record["body_path"] = value[1:]
        record["body_mode"] = os.stat(value[1:]).st_mode & 0o7777
    if line.startswith("header = ") and value.lower().startswith("authorization: bearer "):
        token = value[len("authorization: bearer "):]
if token:
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if token.encode() in f.read():
                    record["token_in_argv"].append(int(pid))
        except OSError:
            pass
with open(os.environ["KORVEL_TEST_CURL_LOG"], "a") as log:
    log.write(json.dumps(record) + "\n")
done = subprocess.run([os.environ["KORVEL_TEST_REAL_CURL"]] + sys.argv[1:], input=config.encode(),
                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
sys.stdout.buffer.write(done.stdout)
sys.stderr.buffer.write(done.stderr)
sys.exit(done.returncode)
)PY";

TEST(Secrets, TokenOnlyOnStandardInputAndBodiesPrivate) {
  TempFolder home, tools, work, tmp;
  ScopedEnv env;
  korvel::testing::isolate_portal_env(env, home.path());
  env.set("KORVEL_CONFIG_DIR", (home / "cfg").string());
  env.set("KORVEL_HTTP_VIA_CURL", "1");
  const std::string token = "tok-secret-7f3a9c";
  FakePortal portal(Json{{"tokens", {{token, {{"org_id", "o-1"}}}}}});
  env.set("TMPDIR", tmp.path().string());
  const auto real_curl = platform::find_program("curl");
  ASSERT_TRUE(real_curl) << "curl is needed for this test";
  env.set("KORVEL_TEST_REAL_CURL", real_curl->string());
  env.set("KORVEL_TEST_CURL_LOG", (tools / "curl.jsonl").string());
  std::ofstream(tools / "curl") << kRecorder;
  fs::permissions(tools / "curl", fs::perms::owner_all);
  env.set("PATH", tools.path().string() + ":" + std::getenv("PATH"));

  Json doc = load_creds();
  doc["servers"][portal.url()] = Json{{"token", token}, {"org", "acme"}};
  ASSERT_TRUE(save_creds(doc).ok());
  fs::create_directories(work / "Echo.vst3" / "Contents");
  std::ofstream(work / "Echo.vst3" / "Contents" / "file") << "bytes";

  const auto o = korvel::testing::run_korvel_command(
      {"submit", (work / "Echo.vst3").string(), "--server", portal.url(), "--interval", "0"});
  ASSERT_EQ(o.status, 0) << o.err;

  std::ifstream log(tools / "curl.jsonl");
  std::vector<Json> calls;
  for (std::string line; std::getline(log, line);) calls.push_back(Json::parse(line));
  // upload, signers, run request, three polls
  ASSERT_EQ(calls.size(), 6u);
  size_t json_bodies = 0;
  for (const auto& call : calls) {
    EXPECT_EQ(call["argv"], (Json{"--config", "-"}));
    EXPECT_NE(call["stdin"].get<std::string>().find("header = \"authorization: Bearer " + token + "\"\n"),
              std::string::npos);
    EXPECT_TRUE(call["token_in_argv"].empty()) << call["token_in_argv"];
    if (call["body_path"].is_string()) {
      const std::string path = call["body_path"];
      if (path.find("korvel-req-") != std::string::npos) {
        ++json_bodies;
        EXPECT_EQ(call["body_mode"], 0600);
      }
      EXPECT_FALSE(fs::exists(path)) << path;
    }
  }
  EXPECT_EQ(json_bodies, 1u);  // the run request
  for (const auto& e : fs::directory_iterator(tmp.path())) ADD_FAILURE() << "left behind: " << e.path();
  EXPECT_EQ(portal.requests().size(), 6u);
}

}  // namespace
}  // namespace korvel::portal
