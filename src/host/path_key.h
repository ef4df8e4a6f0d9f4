// The key under which a loader remembers a module: the path's components without empty and
// "." ones, so that "a//b/./c/" and "a/b/c" name the same module.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::host {

using PathKey = std::vector<std::string>;

PathKey path_key(const std::filesystem::path& path);

}  // namespace korvel::host
