#include <array>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "common/build_info.h"
#include "platform/net.h"
#include "portal/http.h"

namespace korvel::portal {

namespace {

constexpr double kConnectSeconds = 10;
constexpr size_t kPiece = 64 * 1024;

}  // namespace

Result<Resp> request_direct(const Url& url, std::string_view method, const std::string& full_path,
                            const Headers& headers, const Body& body, std::chrono::duration<double> timeout) {
  for (const auto& [name, value] : headers)
    if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return error("a header with a line break");

  // The body's length is settled before anything goes out.
  std::optional<uint64_t> length;
  if (body.kind == Body::Kind::bytes) length = body.bytes.size();
  if (body.kind == Body::Kind::file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(body.file, ec);
    if (ec) return error(fmt::format("{}: {}", body.file.string(), ec.message()));
    length = size;
  }

  auto connection = platform::tcp_connect(url.host, url.port, kConnectSeconds);
  using Stage = platform::TcpConnect::Stage;
  if (connection.stage == Stage::resolve_failed) return error(fmt::format("cannot find {}: {}", url.host, connection.error));
  if (connection.stage == Stage::resolved_nothing) return error(fmt::format("cannot find {}", url.host));
  if (connection.stage != Stage::connected)
    return error(fmt::format("cannot reach {}:{}: {}", url.host, url.port, connection.error));
  platform::TcpStream& stream = connection.stream;
  stream.set_timeouts(timeout.count());

  std::string head = fmt::format("{} {} HTTP/1.1\r\n", method, full_path);
  head += fmt::format("Host: {}:{}\r\n", url.host, url.port);
  head += "Connection: close\r\n";
  head += "Accept: application/json\r\n";
  head += fmt::format("User-Agent: korvel/{}\r\n", kVersion);
  for (const auto& [name, value] : headers) head += fmt::format("{}: {}\r\n", name, value);
  if (length) head += fmt::format("Content-Length: {}\r\n", *length);
  else if (method == "POST" || method == "PUT") head += "Content-Length: 0\r\n";
  head += "\r\n";

  if (body.kind == Body::Kind::file) {
    if (auto err = stream.send_all(head)) return error(fmt::format("send: {}", *err));
    std::ifstream in(body.file, std::ios::binary);
    if (!in) return error(fmt::format("{}: {}", body.file.string(), std::generic_category().message(errno)));
    std::array<char, kPiece> piece;
    for (;;) {
      in.read(piece.data(), piece.size());
      const auto got = in.gcount();
      if (in.bad()) return error(std::generic_category().message(errno ? errno : EIO));
      if (got <= 0) break;
      // A server that stops reading has usually answered already: read that answer.
      if (stream.send_all(std::string_view(piece.data(), static_cast<size_t>(got)))) break;
      if (in.eof()) break;
    }
  } else {
    if (body.kind == Body::Kind::bytes) head += body.bytes;
    if (auto err = stream.send_all(head)) return error(fmt::format("send: {}", *err));
  }

  std::string received;
  std::array<char, kPiece> buffer;
  for (;;) {
    std::string read_error;
    const long got = stream.receive(buffer.data(), buffer.size(), read_error);
    if (got <= 0) break;  // the end, or an error: parse what arrived
    received.append(buffer.data(), static_cast<size_t>(got));
  }
  return parse_response(received, Mode::direct);
}

}  // namespace korvel::portal
