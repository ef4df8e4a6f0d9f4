// JSON with object keys in ascending byte order (nlohmann's default map), written
// compact, or indented by two spaces with or without a final line feed.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/result.h"

namespace korvel {

using Json = nlohmann::json;

std::string json_compact(const Json& j);
std::string json_indented(const Json& j, bool final_line_feed);

// Hands json_indented(j, false) to the sink a piece at a time, as it stands `indent` spaces in (its
// inner lines indented by that much more, its first line not): a value placed inside a larger one.
void json_indented_to(const ByteSink& sink, const Json& j, unsigned indent = 0);

// Writes json_indented(j, final_line_feed) to the file as write_file_atomic does, a piece at a
// time, never holding the whole text: a journal's text is larger than the journal held in memory.
Status write_json_atomic(const std::filesystem::path& path, const Json& j, bool final_line_feed);

}  // namespace korvel
