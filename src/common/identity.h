// The fingerprints of a check: the suite it ran, the bundle's files and the run
// as a whole, and the schema guard for journals read back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace korvel::identity {

// The journal schema this build writes and reads.
inline constexpr int kSchemaVersion = 1;

// Appends the paths under `folder`, relative to `root` ("/" between components,
// each component decoded lossily as UTF-8), of everything that is not a folder;
// folders are entered, links are not followed. A root that is a regular file
// appends the empty path. Read errors are returned as the system's text.
Status collect(const std::filesystem::path& root, const std::filesystem::path& folder,
               std::vector<std::string>& list);

// SHA-256 over the bundle's sorted relative paths and contents (a link's
// target text in place of contents), each field preceded by its length: 64
// lower-case hex digits. Failure: "{path}: {system error}".
Result<std::string> bundle_hash(const std::filesystem::path& bundle);

// SHA-256 over each feature's name and text (each followed by a zero byte) and
// then the profiles text: 64 lower-case hex digits.
std::string suite_hash(const std::vector<std::pair<std::string, std::string>>& features,
                       std::string_view profiles_text);

// "r-" and the first 10 hex digits of a SHA-256 over the suite hash, the bundle
// hash, the target, the profile written as compact JSON and the injected
// fault's name (empty when none), each preceded by its length. A check of a
// class other than the bundle's first names it in `later_class`, which is
// added as a sixth field, so that each class of a bundle has a run of its own;
// left empty, the digest is the five fields alone, as it always was.
std::string run_id(std::string_view suite_hash, std::string_view bundle_hash, std::string_view target,
                   const Json& profile, std::string_view injected, std::string_view later_class = {});

// Accepts a journal whose "schema_version" this build reads; otherwise says why not.
Status check_version(const Json& journal);

}  // namespace korvel::identity
