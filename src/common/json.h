// JSON with object keys in ascending byte order (nlohmann's default map), written
// compact, or indented by two spaces with or without a final line feed.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvel {

using Json = nlohmann::json;

std::string json_compact(const Json& j);
std::string json_indented(const Json& j, bool final_line_feed);

}  // namespace korvel
