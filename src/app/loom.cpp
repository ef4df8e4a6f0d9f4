// The control socket: one WebSocket connection per command, with the Origin the test copy
// accepts and its token, answered by the frame that carries the request's id.
#include <chrono>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "app/channels.h"
#include "common/utf8.h"
#include "platform/process_id.h"

namespace korvel::app {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool bad_origin(std::string_view origin) {
  for (const char c : origin) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) return true;
  }
  return false;
}

}  // namespace

Result<Json> loom(const App& app, std::string_view method, Json params) {
  const std::string name(method);
  if (!params.is_object()) params = Json::object();
  if (name.rfind("plugin.", 0) == 0 && !params.contains("instance")) params["instance"] = app.instance;
  if (bad_origin(app.origin)) return error(fmt::format("{}: a bad origin", name));
  const std::string id = fmt::format("verify-{}", platform::process_id());
  const std::string request = Json{{"id", id}, {"method", name}, {"params", params}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  const std::string target = "/brasq?token=" + app.token;

  asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws(io);
  beast::error_code ec;
  // Every step is asynchronous so that its time limit holds; each runs the context until its own
  // handler has run (the stream's timers may stay pending after it).
  bool fired = false;
  auto finish = [&io, &ec, &fired] {
    io.restart();
    while (!fired && io.run_one() > 0) {
    }
    fired = false;
    return ec;
  };
  auto done = [&ec, &fired](beast::error_code e, auto&&...) {
    ec = e;
    fired = true;
  };
  try {
    ws.next_layer().expires_after(std::chrono::seconds(40));
    const tcp::endpoint to(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(app.loom_port));
    ws.next_layer().async_connect(to, [&done](beast::error_code e) { done(e); });
    if (!finish()) {
      ws.next_layer().expires_never();
      ws.set_option(beast::websocket::stream_base::timeout{std::chrono::seconds(40), std::chrono::seconds(40), false});
      ws.set_option(beast::websocket::stream_base::decorator(
          [origin = app.origin](beast::websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
      ws.async_handshake(fmt::format("127.0.0.1:{}", app.loom_port), target, done);
      finish();
    }
    if (ec) return error(fmt::format("{}: Korvel's socket refused the connection: {}", name, ec.message()));
    ws.text(true);
    ws.async_write(asio::buffer(request), done);
    if (finish()) return error(fmt::format("{}: {}", name, ec.message()));
    for (;;) {
      beast::flat_buffer buffer;
      ws.async_read(buffer, done);
      if (finish()) return error(fmt::format("{}: Korvel did not answer: {}", name, ec.message()));
      if (!ws.got_text()) continue;
      Json answer = Json::parse(utf8_lossy(beast::buffers_to_string(buffer.data())), nullptr, false);
      if (answer.is_discarded() || !answer.is_object() || !answer.contains("id") || answer["id"] != id) continue;
      // The outcome of closing does not matter, so the close handshake gets one second at most.
      ws.set_option(beast::websocket::stream_base::timeout{std::chrono::seconds(1), std::chrono::seconds(1), false});
      ws.async_close(beast::websocket::close_code::normal, done);
      finish();
      if (answer.contains("error") && !answer["error"].is_null()) {
        const Json& e = answer["error"];
        const std::string text = e.is_object() && e.contains("message") && e["message"].is_string()
                                     ? e["message"].get<std::string>()
                                     : e.dump(-1, ' ', false, Json::error_handler_t::replace);
        return error(fmt::format("{}: {}", name, text));
      }
      return answer.contains("result") ? answer["result"] : Json();
    }
  } catch (const std::exception& e) {
    return error(fmt::format("{}: Korvel's socket refused the connection: {}", name, e.what()));
  }
}

}  // namespace korvel::app
