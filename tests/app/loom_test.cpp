// The control socket's client against a real WebSocket server on 127.0.0.1 (Boost.Beast): what it
// sends, and how it reads answers, errors and frames that are not its answer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "app/channels.h"

namespace korvel::app {
namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Accepts one WebSocket connection, notes its target, Origin and request, and answers with the
// frames `make` builds from the request (text frames; "\x01" at the start sends binary).
class FakeLoom {
 public:
  using Maker = std::function<std::vector<std::string>(const Json& request)>;
  explicit FakeLoom(Maker make, bool closes = false) : make_closes_(closes), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, make = std::move(make)] {
      try {
        tcp::socket socket(io_);
        acceptor_.accept(socket);
        beast::flat_buffer head;
        beast::http::request<beast::http::string_body> upgrade;
        beast::http::read(socket, head, upgrade);
        target_ = std::string(upgrade.target());
        origin_ = std::string(upgrade[beast::http::field::origin]);
        beast::websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept(upgrade);
        beast::flat_buffer buffer;
        ws.read(buffer);
        request_ = Json::parse(beast::buffers_to_string(buffer.data()));
        for (const std::string& frame : make(request_)) {
          const bool binary = !frame.empty() && frame[0] == '\x01';
          ws.binary(binary);
          ws.write(asio::buffer(binary ? frame.substr(1) : frame));
        }
        beast::error_code ec;
        if (make_closes_) {
          ws.close(beast::websocket::close_code::normal, ec);
          return;
        }
        beast::flat_buffer rest;
        ws.read(rest, ec);  // the client's close
      } catch (const std::exception&) {
      }
    });
  }
  ~FakeLoom() { thread_.join(); }
  App app() const {
    App a;
    a.loom_port = port_;
    a.token = "t0k";
    a.origin = "brasqplugin://ui";
    a.instance = "rack-1";
    return a;
  }
  std::string target_, origin_;
  Json request_;

 private:
  bool make_closes_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

std::string reply(const Json& request, Json body) {
  body["id"] = request["id"];
  return body.dump();
}

TEST(Loom, SendsTheRequestWithTokenOriginAndInstanceAndSkipsOtherFrames) {
  FakeLoom server([](const Json& req) {
    return std::vector<std::string>{"\x01" "binary", "not json", Json{{"id", "someone else"}, {"result", 1}}.dump(),
                                    reply(req, Json{{"result", {{"module", "m1"}}}})};
  });
  auto result = loom(server.app(), "plugin.state", Json::object());
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(*result, (Json{{"module", "m1"}}));
  EXPECT_EQ(server.target_, "/brasq?token=t0k");
  EXPECT_EQ(server.origin_, "brasqplugin://ui");
  EXPECT_EQ(server.request_["method"], "plugin.state");
  EXPECT_EQ(server.request_["params"], (Json{{"instance", "rack-1"}}));
  EXPECT_EQ(server.request_["id"].get<std::string>().rfind("verify-", 0), 0u);
}

TEST(Loom, ShellMethodsCarryNoInstanceAndAMissingResultIsNull) {
  FakeLoom server([](const Json& req) { return std::vector<std::string>{reply(req, Json::object())}; });
  auto result = loom(server.app(), "shell.status", Json::object());
  ASSERT_TRUE(result) << result.message();
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(server.request_["params"], Json::object());
}

TEST(Loom, ErrorsAreMessagesNamingTheMethod) {
  {
    FakeLoom server([](const Json& req) {
      return std::vector<std::string>{reply(req, Json{{"error", {{"message", "no such module"}}}})};
    });
    EXPECT_EQ(loom(server.app(), "plugin.state", Json::object()).message(), "plugin.state: no such module");
  }
  {
    FakeLoom server([](const Json& req) { return std::vector<std::string>{reply(req, Json{{"error", 5}})}; });
    EXPECT_EQ(loom(server.app(), "plugin.state", Json::object()).message(), "plugin.state: 5");
  }
  {
    FakeLoom server([](const Json&) { return std::vector<std::string>{}; }, true);  // closes without answering
    EXPECT_EQ(loom(server.app(), "shell.status", Json::object()).message().rfind("shell.status: Korvel did not answer: ", 0),
              0u);
  }
}

}  // namespace
}  // namespace korvel::app
