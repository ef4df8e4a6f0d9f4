#include "run/stress_group.h"

#include <algorithm>

#include <fmt/format.h>


namespace korvel {

Result<FeatureList> pick_features(FeatureList all, const std::vector<std::string>& only, bool stress) {
  const auto known = [&](const std::string& name) {
    return std::any_of(all.begin(), all.end(), [&](const auto& entry) { return entry.first == name; });
  };
  for (const std::string& name : only) {
    if (!known(name)) {
      std::string ids;
      for (const auto& [id, feature] : all) ids += (ids.empty() ? "" : ", ") + id;
      return error(fmt::format("no feature called \"{}\"; there are: {}", name, ids));
    }
  }
  const auto named = [&](const std::string& id) { return std::find(only.begin(), only.end(), id) != only.end(); };
  bool stress_named = false;
  for (const auto& [id, feature] : all) stress_named = stress_named || (named(id) && !group_of(feature).empty());

  FeatureList picked;
  for (auto& entry : all) {
    const bool in_stress = !group_of(entry.second).empty();
    const bool take = only.empty() ? (!in_stress || stress)
                                   : (named(entry.first) || (in_stress && stress && !stress_named));
    if (take) picked.push_back(std::move(entry));
  }
  return picked;
}

std::string stress_hash() { return suite_hash_of(stress_suite()); }

Json stress_json(const GroupCount& count) {
  return Json{{"failed", count.count.failed},
              {"hash", stress_hash()},
              {"name", std::string(kStressGroup)},
              {"not_applicable", count.count.not_applicable},
              {"passed", count.count.passed},
              {"warnings", count.count.warnings}};
}

}  // namespace korvel
