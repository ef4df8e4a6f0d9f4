#include "common/realtime_finding.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "common/cue_items.h"

namespace korvel {

namespace {

struct Word {
  const char* key;
  const char* one;
  const char* many;
};

constexpr Word kWords[] = {
    {"alloc", "allocation", "allocations"},   {"release", "release", "releases"},
    {"lock", "lock wait", "lock waits"},      {"sleep", "sleep", "sleeps"},
    {"file", "file call", "file calls"},      {"process", "process call", "process calls"},
};

std::uint64_t count_of(const Json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return 0;
  return found->is_number_unsigned() ? found->get<std::uint64_t>()
                                     : static_cast<std::uint64_t>(std::max<std::int64_t>(found->get<std::int64_t>(), 0));
}

}  // namespace

std::optional<std::string> realtime_finding(const std::vector<Json>& items) {
  std::uint64_t counts[std::size(kWords)] = {};
  std::uint64_t hit = 0;
  std::uint64_t blocks = 0;
  std::string first;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    const Json counted = item.value("counts", Json::object());
    for (std::size_t k = 0; k < std::size(kWords); ++k) counts[k] += count_of(counted, kWords[k].key);
    hit += count_of(item, "blocks_hit");
    blocks += count_of(item, "blocks_of");
    const Json sites = item.value("sites", Json::array());
    if (first.empty() && sites.is_array() && !sites.empty() && sites[0].is_object()) {
      first = sites[0].value("text", "");
    }
  }
  std::string words;
  for (std::size_t k = 0; k < std::size(kWords); ++k) {
    if (counts[k] == 0) continue;
    if (!words.empty()) words += ", ";
    words += fmt::format("{} {}", counts[k], counts[k] == 1 ? kWords[k].one : kWords[k].many);
  }
  if (words.empty()) return std::nullopt;
  std::string text = fmt::format("{} in process ({} of {} blocks)", words, hit, blocks);
  if (!first.empty()) text += fmt::format(", first from {}", first);
  return text;
}

std::optional<std::string> scenarios_realtime_finding(const Json& scenarios) {
  return realtime_finding(cue_items(scenarios, "realtime"));
}

}  // namespace korvel
