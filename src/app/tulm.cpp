// The eval port: one HTTP/1.1 request per call on 127.0.0.1, read until the peer closes.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/channels.h"
#include "assets/embedded.h"
#include "common/utf8.h"
#include "platform/net.h"

namespace korvel::app {

namespace {

constexpr double kReadTimeout = 15;

// Sends the request and reads the whole answer; the message uses the eval port's words.
Result<std::string> exchange(std::uint64_t port, const std::string& request) {
  platform::TcpConnect c = platform::tcp_connect("127.0.0.1", static_cast<std::uint16_t>(port), kReadTimeout);
  if (c.stage != platform::TcpConnect::Stage::connected)
    return error(fmt::format("Tulm refused the connection: {}", c.error));
  c.stream.set_timeouts(kReadTimeout);
  if (auto failed = c.stream.send_all(request)) return error(fmt::format("Tulm: {}", *failed));
  std::string answer;
  char buffer[16384];
  for (;;) {
    std::string why;
    const long got = c.stream.receive(buffer, sizeof buffer, why);
    if (got < 0) return error(fmt::format("Tulm did not answer: {}", why));
    if (got == 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

std::string body_of(const std::string& answer) {
  const std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

Result<Json> eval(std::uint64_t tulm_port, std::string_view script) {
  const std::string body = Json{{"script", std::string(script)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::string request = fmt::format(
      "POST /tulm/eval HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      body.size(), body);
  auto answer = exchange(tulm_port, request);
  if (!answer) return error(answer.message());
  Json j = Json::parse(body_of(utf8_lossy(*answer)), nullptr, false);
  if (j.is_discarded()) return error("Tulm answered something that is not JSON");
  if (j.is_object() && j.contains("ok") && j["ok"] == true) return j.contains("result") ? j["result"] : Json();
  if (j.is_object() && j.contains("error") && j["error"].is_string())
    return error(fmt::format("Tulm: {}", j["error"].get<std::string>()));
  return error("Tulm: the eval failed");
}

std::optional<std::string> shot(std::uint64_t tulm_port) {
  auto answer = exchange(tulm_port, "GET /tulm/shot?raw=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  if (!answer) return std::nullopt;
  std::string bytes = body_of(*answer);
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
    return std::nullopt;
  return bytes;
}

std::string agent_source() {
  std::string source(assets::file("page_agent.js"));
  const std::string placeholder = "__AGENT_VERSION__";
  for (std::size_t at = source.find(placeholder); at != std::string::npos; at = source.find(placeholder, at))
    source.replace(at, placeholder.size(), kAgentVersion);
  return source;
}

Status ensure_agent(std::uint64_t tulm_port) {
  static const char* kReady =
      "(function(){ return document.readyState === 'complete' ? ((window.__rackDemo && window.__rackDemo.version) "
      "|| '') : 'loading'; })()";
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) pause_ms(700);
    auto state = eval(tulm_port, kReady);
    if (!state || !state->is_string()) continue;
    const std::string& text = state->get_ref<const std::string&>();
    if (text.find(kAgentVersion) != std::string::npos) return {};
    if (text.find("loading") != std::string::npos) continue;
    auto installed = eval(tulm_port, agent_source());
    if (!installed) return error(installed.message());
    return {};
  }
  return error("the editor of the test copy of Korvel did not finish loading");
}

Result<Json> agent(std::uint64_t tulm_port, std::string_view name, const Json& args) {
  const std::string script = fmt::format(
      "(function(){{ return window.__rackDemo ? window.__rackDemo.call({}, {}) : JSON.stringify({{ ok: false, error: "
      "\"no page agent\" }}); }})()",
      Json(std::string(name)).dump(), args.dump(-1, ' ', false, Json::error_handler_t::replace));
  for (int attempt = 0;; ++attempt) {
    auto result = eval(tulm_port, script);
    if (!result) return error(result.message());
    Json answer = *result;
    for (int depth = 0; depth < 2 && answer.is_string(); ++depth) {
      Json inner = Json::parse(answer.get<std::string>(), nullptr, false);
      if (inner.is_discarded()) break;
      answer = std::move(inner);
    }
    if (answer.is_object() && answer.contains("ok") && answer["ok"] == true)
      return answer.contains("value") ? answer["value"] : Json();
    const std::string why = answer.is_object() && answer.contains("error") && answer["error"].is_string()
                                ? answer["error"].get<std::string>()
                                : "the page agent gave no answer";
    if (why == "no page agent" && attempt == 0) {
      if (Status put = ensure_agent(tulm_port); !put) return error(put.message());
      continue;
    }
    return error(why);
  }
}

}  // namespace korvel::app
