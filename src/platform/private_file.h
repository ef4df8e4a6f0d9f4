// Files only their owner may read: created afresh with permission bits 0600.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

// Creates `path` exclusively (failing if something is there) with permission
// bits 0600 and writes every byte. Gives the system's error text on failure,
// in which case no partly written file is left behind.
std::optional<std::string> create_private_file(const std::filesystem::path& path, std::string_view bytes);

// Sets a folder's permission bits to 0700; the system's error text on failure.
std::optional<std::string> make_folder_private(const std::filesystem::path& path);

}  // namespace korvel::platform
