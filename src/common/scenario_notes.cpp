#include "common/scenario_notes.h"

#include <algorithm>

namespace korvel {

std::vector<std::string> scenario_notes(const Json& scenarios) {
  std::vector<std::string> out;
  if (!scenarios.is_array()) return out;
  for (const Json& scenario : scenarios) {
    if (!scenario.is_object() || !scenario.contains("cues") || !scenario["cues"].is_array()) continue;
    for (const Json& cue : scenario["cues"]) {
      if (!cue.is_object() || !cue.contains("data") || !cue["data"].is_array()) continue;
      for (const Json& item : cue["data"]) {
        if (!item.is_object() || item.value("kind", "") != "note" || !item.contains("text") || !item["text"].is_string())
          continue;
        const std::string& text = item["text"].get_ref<const std::string&>();
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
      }
    }
  }
  return out;
}

}  // namespace korvel
