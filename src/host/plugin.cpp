#include "host/plugin.h"

#include <fmt/format.h>

#include "common/text.h"
#include "host/clap/adapter.h"
#include "host/vst3/plugin.h"

namespace korvel::host {

bool is_instrument(std::string_view subcategories) {
  for (const std::string& piece : split(subcategories, '|')) {
    const std::string_view word = trim(piece);
    if (word.size() != 10) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == "instrument"[i];
    }
    if (same) return true;
  }
  return false;
}
bool is_clap_path(const std::filesystem::path& path) {
  std::string name = path.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  constexpr std::string_view ext = ".clap";
  if (name.size() <= ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = name[name.size() - ext.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

void end_modules() { end_clap_modules(); }

Result<std::shared_ptr<const Module>> load_module(const std::filesystem::path& path) {
  if (is_clap_path(path)) {
    auto loaded = load_clap(path);
    if (!loaded) return error(loaded.message());
    return std::shared_ptr<const Module>(std::make_shared<ClapModuleAdapter>(std::move(*loaded)));
  }
  auto loaded = load(path);
  if (!loaded) return error(loaded.message());
  return std::shared_ptr<const Module>(std::make_shared<Vst3Module>(std::move(*loaded)));
}

}  // namespace korvel::host
