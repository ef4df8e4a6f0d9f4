// Where the portal client keeps its sign-ins: one credentials file, readable
// by its owner only, in a private configuration folder.
#pragma once

#include <filesystem>

#include "common/json.h"
#include "common/result.h"

namespace korvel::portal {

// KORVEL_CONFIG_DIR, else $XDG_CONFIG_HOME/korvel, else $HOME/.config/korvel.
std::filesystem::path config_dir();
// credentials.json in the configuration folder.
std::filesystem::path cred_file();

// The credentials document; a missing or broken file gives a fresh one.
Json load_creds();
// Writes the document beside the file and renames it into place.
Status save_creds(const Json& doc);

// The current UTC time as 2026-12-05T14:03:09Z.
std::string iso_now();

}  // namespace korvel::portal
