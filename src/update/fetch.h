// Getting the bytes of a manifest or a release zip from a file or over HTTP(S).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace korvel::update {

// "file://<path>" and plain paths are read from disk; "http://" and "https://"
// addresses are fetched with the external curl.
Result<std::string> fetch(std::string_view source);

// A target's url as an address: absolute ones ("://" in it, or a leading "/")
// as they stand, relative ones next to the manifest's own address.
std::string resolve_url(std::string_view manifest_source, std::string_view url);

}  // namespace korvel::update
