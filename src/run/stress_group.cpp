#include "run/stress_group.h"

#include <algorithm>

#include <fmt/format.h>


namespace korvel {

Result<FeatureList> pick_features(FeatureList all, const std::vector<std::string>& only,
                                  const std::vector<std::string_view>& groups) {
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
  const auto asked = [&](std::string_view group) {
    return !group.empty() && std::find(groups.begin(), groups.end(), group) != groups.end();
  };
  // The groups one of whose features --only names: those run only as named.
  std::vector<std::string_view> narrowed;
  for (const auto& [id, feature] : all)
    if (named(id) && !group_of(feature).empty()) narrowed.push_back(group_of(feature));
  const auto whole = [&](std::string_view group) {
    return asked(group) && std::find(narrowed.begin(), narrowed.end(), group) == narrowed.end();
  };

  FeatureList picked;
  for (auto& entry : all) {
    const std::string_view group = group_of(entry.second);
    const bool take = only.empty() ? (group.empty() || asked(group)) : (named(entry.first) || whole(group));
    if (take) picked.push_back(std::move(entry));
  }
  return picked;
}

std::string group_hash(std::string_view group) { return suite_hash_of(group_suite(group)); }
std::string stress_hash() { return group_hash(kStressGroup); }

Json group_json(std::string_view group, const GroupCount& count) {
  return Json{{"failed", count.count.failed},
              {"hash", group_hash(group)},
              {"name", std::string(group)},
              {"not_applicable", count.count.not_applicable},
              {"passed", count.count.passed},
              {"warnings", count.count.warnings}};
}
Json stress_json(const GroupCount& count) { return group_json(kStressGroup, count); }

}  // namespace korvel
