// Server addresses, curl's configuration text and the parsing of answers.
#include <gtest/gtest.h>

#include "portal/http.h"

namespace korvel::portal {
namespace {

TEST(ParseUrl, AcceptedAddresses) {
  struct Case {
    const char* address;
    bool https;
    const char* host;
    int port;
    const char* base;
  };
  const Case cases[] = {
      {"https://host", true, "host", 443, ""},
      {"https://host/", true, "host", 443, ""},
      {"http://host:8080/api/", false, "host", 8080, "/api"},
      {"http://host:+81", false, "host", 81, ""},
      {"http://host:0//", false, "host", 0, ""},
      {"http://[::1]:9000/a/b", false, "[::1]", 9000, "/a/b"},
      {"https://h:65535", true, "h", 65535, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto url = parse_url(c.address);
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(url->https, c.https);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->base_path, c.base);
  }
  EXPECT_EQ(parse_url("https://host/")->origin(), "https://host:443");
}

TEST(ParseUrl, RefusedAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://host", "ftp://host: a server address starts with http:// or https://"},
      {"HTTP://host", "HTTP://host: a server address starts with http:// or https://"},
      {"", ": a server address starts with http:// or https://"},
      {"http://user@host", "http://user@host: not a server address"},
      {"http:///x", "http:///x: not a server address"},
      {"https://", "https://: not a server address"},
      {"http://host:", "http://host:: bad port"},
      {"http://host:99999", "http://host:99999: bad port"},
      {"http://host:65536", "http://host:65536: bad port"},
      {"http://host:+", "http://host:+: bad port"},
      {"http://host:-1", "http://host:-1: bad port"},
      {"http://host:8o", "http://host:8o: bad port"},
  };
  for (const auto& [address, message] : cases) {
    SCOPED_TRACE(address);
    auto url = parse_url(address);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.message(), message);
  }
}

TEST(CfgQuote, EscapesBackslashQuoteAndLineFeedOnly) {
  EXPECT_EQ(cfg_quote("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(cfg_quote("x\ry\t"), "\"x\ry\t\"");
  EXPECT_EQ(cfg_quote(""), "\"\"");
}

TEST(CurlConfig, LinesInOrderWithThePortAlwaysWritten) {
  auto url = parse_url("https://portal.example/base");
  ASSERT_TRUE(url.ok());
  const std::string cfg = curl_config(*url, "POST", "/base/v1/x", {{"authorization", "Bearer t\"k"}},
                                      "/tmp/korvel-req-1-2", std::chrono::milliseconds(2500));
  EXPECT_EQ(cfg,
            "silent\nshow-error\ninclude\n"
            "max-time = 2\n"
            "request = \"POST\"\n"
            "url = \"https://portal.example:443/base/v1/x\"\n"
            "header = \"User-Agent: korvel/0.2.0\"\n"
            "header = \"Accept: application/json\"\n"
            "header = \"Expect:\"\n"
            "header = \"authorization: Bearer t\\\"k\"\n"
            "data-binary = \"@/tmp/korvel-req-1-2\"\n");
  // A timeout below a second is still at least one; no body, no data line.
  const std::string get = curl_config(*url, "GET", "/v1/me", {}, "", std::chrono::milliseconds(300));
  EXPECT_NE(get.find("max-time = 1\n"), std::string::npos);
  EXPECT_EQ(get.find("data-binary"), std::string::npos);
}

TEST(ParseResponse, FinalAnswerAfterInterimAndTunnelAnswers) {
  auto r = parse_response("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nX-A:  one \r\nbogus line\r\n"
                          "x-b:two:three\r\n\r\n{\"ok\":true}",
                          Mode::direct);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->status, 201);
  ASSERT_EQ(r->headers.size(), 2u);
  EXPECT_EQ(r->headers[0], (std::pair<std::string, std::string>{"X-A", "one"}));
  EXPECT_EQ(r->headers[1], (std::pair<std::string, std::string>{"x-b", "two:three"}));
  EXPECT_EQ(r->json()["ok"], true);

  auto tunnel = parse_response("HTTP/1.1 200 Connection established\r\n\r\nHTTP/2 404 \r\n\r\n{\"error\":\"x\"}",
                               Mode::curl);
  ASSERT_TRUE(tunnel.ok());
  EXPECT_EQ(tunnel->status, 404);
  EXPECT_EQ(tunnel->body, "{\"error\":\"x\"}");
}

TEST(ParseResponse, ChunkedBodiesInDirectModeOnly) {
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\ntrailer: x\r\n\r\n";
  auto direct = parse_response(chunked, Mode::direct);
  ASSERT_TRUE(direct.ok()) << direct.message();
  EXPECT_EQ(direct->body, "abcdefghi");
  auto curl = parse_response(chunked, Mode::curl);
  ASSERT_TRUE(curl.ok());
  EXPECT_EQ(curl->body, chunked.substr(chunked.find("\r\n\r\n") + 4));

  auto ext = decode_chunked("1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n");
  ASSERT_TRUE(ext.ok());
  EXPECT_EQ(ext->size(), 26u);
  EXPECT_EQ(decode_chunked(" +A \r\n0123456789\r\n0\r\n").value(), "0123456789");
}

TEST(ParseResponse, Failures) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "the server closed the connection without an answer"},
      {"HTTP/1.1 200 OK\r\nA: b\r\n", "the server closed the connection without an answer"},
      {"HTTP/1.1 100 Continue\r\n\r\n", "the server closed the connection without an answer"},
      {"HTTP/1.1\r\n\r\n", "not an HTTP answer: HTTP/1.1"},
      {"HTTP/1.1 abc OK\r\n\r\n", "not an HTTP answer: HTTP/1.1 abc OK"},
      {"HTTP/1.1 70000 Big\r\n\r\n", "not an HTTP answer: HTTP/1.1 70000 Big"},
      {"\r\n\r\n", "not an HTTP answer: "},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(bytes);
    auto r = parse_response(bytes, Mode::direct);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), message);
  }
}

TEST(DecodeChunked, CutOffAndBadSizes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "a cut-off chunked body"},
      {"4", "a cut-off chunked body"},
      {"4\r\nab", "a cut-off chunked body"},
      {"4\r\nabcd", "a cut-off chunked body"},
      {"4\r\nabcd\r\n", "a cut-off chunked body"},
      {"4\r\nabcd\r\n5", "a cut-off chunked body"},
      {"zz\r\nabcd\r\n", "a bad chunk size"},
      {"\r\nabcd\r\n", "a bad chunk size"},
      {"+\r\n", "a bad chunk size"},
      {"-4\r\nabcd\r\n", "a bad chunk size"},
      {"10000000000000000\r\nx\r\n", "a bad chunk size"},
      {"ffffffffffffffff\r\nx\r\n", "a cut-off chunked body"},
  };
  for (const auto& [rest, message] : cases) {
    SCOPED_TRACE(rest);
    auto body = decode_chunked(rest);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.message(), message);
  }
}

TEST(Resp, JsonAndText) {
  Resp r;
  r.body = "not json";
  EXPECT_TRUE(r.json().is_null());
  r.body = "a\xff" "b";
  EXPECT_EQ(r.text(), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace korvel::portal
