// Installing a release: download, digest check, and one rename over the
// running executable.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"
#include "update/manifest.h"

namespace korvel::update {

// Where the executable to replace is; a failure is the whole message.
using Locate = std::function<Result<std::filesystem::path>()>;

// The running executable, or "cannot find myself: {reason}".
Result<std::filesystem::path> locate_self();

// Fetches this platform's zip (its url resolved against `source`, the
// manifest's own address), checks its SHA-256, takes the file "korvel" out of
// it and renames it over the executable `locate` names. Nothing outside a
// working folder beside the executable is written before that one rename, and
// the working folder is removed on every path.
Status apply_update(std::string_view source, const Manifest& manifest, const Locate& locate = locate_self);

}  // namespace korvel::update
