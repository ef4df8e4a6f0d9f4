// The HTTP transport of the portal client: one `request` over two routes (a
// plain HTTP/1.1 exchange on a socket of its own for http://, the external curl
// for https:// or when KORVEL_HTTP_VIA_CURL=1), one answer type, and one-line
// messages for every failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace korvel::portal {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The final answer of an exchange.
struct Resp {
  uint16_t status = 0;
  Headers headers;   // in the order received, names keep their case
  std::string body;  // bytes

  Json json() const;         // the body as JSON; null when it is not JSON
  std::string text() const;  // the body as text, invalid UTF-8 replaced
};

// What a request sends after its head.
struct Body {
  enum class Kind { none, bytes, file };
  Kind kind = Kind::none;
  std::string bytes;
  std::filesystem::path file;

  static Body none() { return {}; }
  static Body of_bytes(std::string b) { return {Kind::bytes, std::move(b), {}}; }
  static Body of_file(std::filesystem::path p) { return {Kind::file, {}, std::move(p)}; }
};

// A server address taken apart.
struct Url {
  bool https = false;
  std::string host;  // keeps the brackets of an IPv6 literal
  uint16_t port = 0;
  std::string base_path;  // without trailing slashes; may be empty

  std::string scheme() const { return https ? "https" : "http"; }
  std::string origin() const;  // "{scheme}://{host}:{port}"
};

Result<Url> parse_url(std::string_view address);

enum class Mode { curl, direct };

// Turns the received bytes into the final answer (interim answers and a proxy's
// tunnel answer passed over; a chunked body undone in direct mode).
Result<Resp> parse_response(std::string_view bytes, Mode mode);

// Undoes chunked transfer coding.
Result<std::string> decode_chunked(std::string_view rest);

// One value of curl's configuration text, quoted.
std::string cfg_quote(std::string_view value);

// Replaces `path` by a new file only its owner may read, holding `bytes`.
// Gives the system's error text on failure.
Status write_private(const std::filesystem::path& path, std::string_view bytes);

// One exchange with the server. Any status the server gives is an answer.
Result<Resp> request(std::string_view server, std::string_view method, std::string_view path,
                     const Headers& headers, const Body& body, std::chrono::duration<double> timeout);

// The two routes, for callers that already took the address apart.
Result<Resp> request_direct(const Url& url, std::string_view method, const std::string& full_path,
                            const Headers& headers, const Body& body, std::chrono::duration<double> timeout);
Result<Resp> request_curl(const Url& url, std::string_view method, const std::string& full_path,
                          const Headers& headers, const Body& body, std::chrono::duration<double> timeout);

// The configuration text curl is given on standard input; `body_file` is the
// file its body is read from (empty when there is none).
std::string curl_config(const Url& url, std::string_view method, const std::string& full_path,
                        const Headers& headers, const std::filesystem::path& body_file,
                        std::chrono::duration<double> timeout);

}  // namespace korvel::portal
