// request() against the fake portal, over the direct route and through curl.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "platform/process_id.h"
#include "portal/http.h"
#include "portal/portal_support.h"

namespace korvel::portal {
namespace {

using korvel::testing::FakePortal;
using korvel::testing::ScopedEnv;
using korvel::testing::TempFolder;

constexpr auto kTimeout = std::chrono::seconds(30);

class Transport : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    korvel::testing::isolate_portal_env(env_, home_.path());
    if (GetParam()) env_.set("KORVEL_HTTP_VIA_CURL", "1");
  }
  TempFolder home_;
  ScopedEnv env_;
};

TEST_P(Transport, ContentLengthOnlyWhereItBelongs) {
  FakePortal portal(Json{{"tokens", {{"t", Json::object()}}}});
  auto get = request(portal.url() + "/", "GET", "/v1/me", {{"authorization", "Bearer t"}}, Body::none(), kTimeout);
  ASSERT_TRUE(get.ok()) << get.message();
  EXPECT_EQ(get->status, 200);
  auto post = request(portal.url(), "POST", "/v1/device/code", {}, Body::none(), kTimeout);
  ASSERT_TRUE(post.ok()) << post.message();
  EXPECT_EQ(post->status, 400);  // no client id: refused, and still an answer

  const auto seen = portal.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0]["headers"].contains("content-length"));
  EXPECT_EQ(seen[0]["headers"]["user-agent"][0], "korvel/0.2.0");
  EXPECT_EQ(seen[0]["headers"]["accept"][0], "application/json");
  // The direct route says a bodiless POST is empty; curl leaves that to the server.
  if (!GetParam()) {
    EXPECT_EQ(seen[1]["headers"]["content-length"][0], "0");
  }
}

TEST_P(Transport, BaseRouteAndNotFoundAnswer) {
  FakePortal portal;
  auto r = request(portal.url() + "/api/", "GET", "/v1/me", {}, Body::none(), kTimeout);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->json()["error"]["code"], "not_found");
  EXPECT_EQ(portal.requests().at(0)["path"], "/api/v1/me");
}

TEST_P(Transport, InterimAndChunkedAnswers) {
  FakePortal portal(Json{{"chunked", true}, {"interim", true}});
  auto r = request(portal.url(), "POST", "/v1/device/code", {{"content-type", "application/json"}},
                   Body::of_bytes(R"({"client_id":"korvel-cli","label":"x"})"), kTimeout);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->json()["user_code"], "WXYZ-1234");
}

TEST_P(Transport, FileBodyArrivesWhole) {
  FakePortal portal(Json{{"tokens", {{"t", Json::object()}}}});
  TempFolder dir;
  const auto zip = dir / "big.zip";
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  std::ofstream(zip, std::ios::binary) << bytes;
  const std::string sha = sha256_hex(bytes);
  auto r = request(portal.url(), "POST", "/v1/orgs/acme/products/p/bundles",
                   {{"authorization", "Bearer t"}, {"content-type", "application/zip"}, {"x-content-sha256", sha}},
                   Body::of_file(zip), kTimeout);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->status, 201) << r->text();
  const auto seen = portal.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["upload_size"], bytes.size());
  EXPECT_EQ(seen[0]["upload_sha256"], sha);
}

TEST_P(Transport, HeaderOrPathWithALineBreakSendsNothing) {
  FakePortal portal;
  for (const auto& header : std::vector<std::pair<std::string, std::string>>{
           {"x-a", "one\r\nx-injected: 1"}, {"x-a", "one\nx-b: 2"}, {"x-a", "one\rtwo"}, {"x\n-a", "v"}}) {
    auto r = request(portal.url(), "POST", "/v1/device/code", {header}, Body::of_bytes("{}"), kTimeout);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "a header with a line break");
  }
  auto r = request(portal.url(), "GET", "/v1/me HTTP/1.1\r\nx: y", {}, Body::none(), kTimeout);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "a request path with a line break");
  EXPECT_TRUE(portal.requests().empty());
  // No request body was left behind in the temporary folder either.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() /
                                       ("korvel-req-" + std::to_string(platform::process_id()) + "-2")));
}

TEST_P(Transport, NobodyListening) {
  // A port that was free a moment ago.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(s);

  auto r = request("http://127.0.0.1:" + std::to_string(port), "GET", "/v1/me", {}, Body::none(), kTimeout);
  ASSERT_FALSE(r.ok());
  const std::string expected = GetParam() ? "cannot reach http://127.0.0.1:" + std::to_string(port) + ": "
                                          : "cannot reach 127.0.0.1:" + std::to_string(port) + ": ";
  EXPECT_EQ(r.message().rfind(expected, 0), 0u) << r.message();
}

TEST_P(Transport, MissingBodyFile) {
  FakePortal portal;
  auto r = request(portal.url(), "POST", "/v1/x", {}, Body::of_file("/nonexistent/korvel.zip"), kTimeout);
  ASSERT_FALSE(r.ok());
  // curl would send an empty body in its place; neither route sends anything.
  EXPECT_EQ(r.message(), "/nonexistent/korvel.zip: No such file or directory");
  EXPECT_TRUE(portal.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Routes, Transport, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "curl" : "direct"; });

TEST(Transport, ServerClosingWithoutAnswer) {
  // A listener that accepts and closes at once.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread closer([s] {
    const int c = ::accept(s, nullptr, nullptr);
    if (c >= 0) ::close(c);
  });
  auto r = request("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "GET", "/v1/me", {}, Body::none(),
                   std::chrono::seconds(10));
  closer.join();
  ::close(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "the server closed the connection without an answer");
}

TEST(WritePrivate, ReplacesWithAFileOnlyItsOwnerReads) {
  TempFolder dir;
  const auto path = dir / "secret";
  std::ofstream(path) << "old";
  std::filesystem::permissions(path, std::filesystem::perms::all);
  ASSERT_TRUE(write_private(path, "new").ok());
  EXPECT_EQ(korvel::testing::mode_of(path), 0600u);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new");

  auto failed = write_private(dir / "missing" / "secret", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "No such file or directory");
}

}  // namespace
}  // namespace korvel::portal
