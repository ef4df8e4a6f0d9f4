#include <optional>

#include <fmt/format.h>

#include "common/text.h"
#include "portal/http.h"
#include "portal/numbers.h"

namespace korvel::portal {

std::string Url::origin() const { return fmt::format("{}://{}:{}", scheme(), host, port); }

Result<Url> parse_url(std::string_view address) {
  Url url;
  std::string_view rest;
  if (starts_with(address, "https://")) {
    url.https = true;
    url.port = 443;
    rest = address.substr(8);
  } else if (starts_with(address, "http://")) {
    url.port = 80;
    rest = address.substr(7);
  } else {
    return error(fmt::format("{}: a server address starts with http:// or https://", address));
  }

  std::string_view authority = rest;
  const auto slash = rest.find('/');
  if (slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    std::string_view base = rest.substr(slash);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    url.base_path = std::string(base);
  }
  if (authority.empty() || authority.find('@') != std::string_view::npos)
    return error(fmt::format("{}: not a server address", address));

  // The port follows the last colon, unless that colon sits inside an IPv6
  // literal's brackets.
  const auto colon = authority.rfind(':');
  bool split = colon != std::string_view::npos;
  if (split) {
    const bool bracket_before = authority.substr(0, colon).find(']') != std::string_view::npos;
    const bool after_bracket = colon > 0 && authority[colon - 1] == ']';
    if (bracket_before && !after_bracket) split = false;
  }
  if (!split) {
    url.host = std::string(authority);
    return url;
  }
  url.host = std::string(authority.substr(0, colon));
  const auto port = parse_decimal_u16(authority.substr(colon + 1));
  if (!port) return error(fmt::format("{}: bad port", address));
  url.port = *port;
  return url;
}

}  // namespace korvel::portal
