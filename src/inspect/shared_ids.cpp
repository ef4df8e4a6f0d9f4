#include "inspect/shared_ids.h"

#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "common/files.h"
#include "common/text.h"

namespace korvel::format {

std::vector<std::vector<std::string>> shared_ids(const std::vector<FolderPlugin>& plugins) {
  // Each (target, id) with the plug-ins, and their class names, that use it.
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::size_t, std::string>>> users;
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    for (const auto& [id, name] : plugins[i].classes) users[{plugins[i].target, id}].emplace_back(i, name);
  }
  std::vector<std::vector<std::string>> lines(plugins.size());
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    for (const auto& [id, name] : plugins[i].classes) {
      std::vector<std::string> others;
      for (const auto& [j, other] : users[{plugins[i].target, id}]) {
        if (j != i) others.push_back(fmt::format("of {} in {}", other, plugins[j].shown));
      }
      if (others.empty()) continue;
      lines[i].push_back(fmt::format("{} ({}) is also the id {}: a host sees only one of them", id, name,
                                     fmt::join(others, " and ")));
    }
  }
  return lines;
}

void add_shared_ids(Outcome& outcome) {
  const char* file = std::getenv(kSharedIdsVariable);
  if (file == nullptr || *file == '\0') return;
  const auto text = read_file(file);
  if (!text) return;
  std::vector<std::string> lines;
  for (const std::string& line : split(*text, '\n')) {
    if (!trim(line).empty()) lines.push_back(line);
  }
  if (!lines.empty()) outcome.checks.push_back({"unique id", false, fmt::format("{}", fmt::join(lines, "; "))});
}

}  // namespace korvel::format
