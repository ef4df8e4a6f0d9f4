#include "host/path_key.h"

namespace korvel::host {

PathKey path_key(const std::filesystem::path& path) {
  PathKey key;
  for (const auto& part : path) {
    std::string text = part.string();
    if (text.empty() || text == ".") continue;
    key.push_back(std::move(text));
  }
  return key;
}

}  // namespace korvel::host
