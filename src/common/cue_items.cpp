#include "common/cue_items.h"

#include <algorithm>

namespace korvel {

std::vector<Json> cue_items(const Json& scenarios, std::string_view kind) {
  std::vector<Json> items;
  if (!scenarios.is_array()) return items;
  for (const Json& scenario : scenarios) {
    if (!scenario.is_object() || !scenario.contains("cues") || !scenario["cues"].is_array()) continue;
    for (const Json& cue : scenario["cues"]) {
      if (!cue.is_object() || !cue.contains("data") || !cue["data"].is_array()) continue;
      for (const Json& item : cue["data"]) {
        if (item.is_object() && item.value("kind", "") == kind) items.push_back(item);
      }
    }
  }
  return items;
}

std::vector<std::string> scenario_notes(const Json& scenarios) {
  std::vector<std::string> out;
  for (const Json& item : cue_items(scenarios, "note")) {
    if (!item.contains("text") || !item["text"].is_string()) continue;
    const std::string& text = item["text"].get_ref<const std::string&>();
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  }
  return out;
}

}  // namespace korvel
