// A plain TCP client connection: resolve, connect with a time limit, send and
// receive with time limits. Errors are the system's own texts; the callers
// turn them into their messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd) : fd_(fd) {}
  TcpStream(TcpStream&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  bool is_open() const { return fd_ >= 0; }

  // Read and write time limits of the connection, in seconds (failures ignored).
  void set_timeouts(double seconds);
  // Writes every byte; the system's error text on failure. Never raises SIGPIPE.
  std::optional<std::string> send_all(std::string_view bytes);
  // Reads up to `size` bytes: the count, 0 at the end of the stream, or -1 with
  // the system's error text in `error` (a time limit that ran out is an error).
  long receive(char* buffer, size_t size, std::string& error);

 private:
  int fd_ = -1;
};

struct TcpConnect {
  enum class Stage { connected, resolve_failed, resolved_nothing, connect_failed };
  Stage stage = Stage::connect_failed;
  std::string error;  // the system's text for the failed stage
  TcpStream stream;
};

// Resolves `host` (brackets around an IPv6 literal are dropped), takes only the
// first address, and connects within `connect_timeout_seconds`.
TcpConnect tcp_connect(const std::string& host, uint16_t port, double connect_timeout_seconds);

}  // namespace korvel::platform
