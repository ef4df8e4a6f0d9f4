#include <cstdlib>

#include "portal/http.h"

namespace korvel::portal {

namespace {

bool via_curl_forced() {
  const char* v = std::getenv("KORVEL_HTTP_VIA_CURL");
  return v && std::string_view(v) == "1";
}

}  // namespace

Result<Resp> request(std::string_view server, std::string_view method, std::string_view path, const Headers& headers,
                     const Body& body, std::chrono::duration<double> timeout) {
  auto url = parse_url(server);
  if (!url) return error(url.message());
  // A line break in a header would let a value add headers of its own: refused on
  // both routes, before anything is written or sent.
  for (const auto& [name, value] : headers)
    if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return error("a header with a line break");
  // The same holds for the request line.
  if (path.find_first_of("\r\n") != std::string_view::npos) return error("a request path with a line break");
  const std::string full_path = url->base_path + std::string(path);
  if (url->https || via_curl_forced()) return request_curl(*url, method, full_path, headers, body, timeout);
  return request_direct(*url, method, full_path, headers, body, timeout);
}

}  // namespace korvel::portal
