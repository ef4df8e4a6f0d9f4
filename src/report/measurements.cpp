#include "report/measurements.h"

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "report/values.h"

namespace korvel::reportgen {

namespace {

// Visits the telemetry items of the given features (feature by feature, scenario by scenario, cue by
// cue, in journal order), each with the slug of its feature.
void each_item(const Json& features, const std::function<void(std::string_view slug, const Json& item)>& visit) {
  if (!features.is_array()) return;
  for (const Json& feature : features) {
    const std::string slug = text_of(member(feature, "slug"));
    const Json& scenarios = member(feature, "scenarios");
    if (!scenarios.is_array()) continue;
    for (const Json& scenario : scenarios) {
      const Json& cues = member(scenario, "cues");
      if (!cues.is_array()) continue;
      for (const Json& cue : cues) {
        const Json& data = member(cue, "data");
        if (!data.is_array()) continue;
        for (const Json& item : data)
          if (item.is_object()) visit(slug, item);
      }
    }
  }
}

bool is_kind(const Json& item, std::string_view kind) {
  const Json& k = member(item, "kind");
  return k.is_string() && k.get_ref<const std::string&>() == kind;
}

// The evidence of the first cue whose text begins with "it loaded in under", in the first scenario
// of the scan-and-load feature.
Json load_evidence(const Json& features) {
  if (!features.is_array()) return nullptr;
  for (const Json& feature : features) {
    if (text_of(member(feature, "slug")) != "scan-and-load") continue;
    const Json& scenarios = member(feature, "scenarios");
    if (!scenarios.is_array() || scenarios.empty()) return nullptr;
    const Json& cues = member(scenarios.front(), "cues");
    if (!cues.is_array()) return nullptr;
    for (const Json& cue : cues)
      if (starts_with(text_of(member(cue, "text")), "it loaded in under")) return member(cue, "evidence");
    return nullptr;
  }
  return nullptr;
}

}  // namespace

Json measurements(const Json& features, const Json& profile) {
  const Json* params = nullptr;
  const Json* cpu_render = nullptr;
  const Json* memory = nullptr;
  const Json* format = nullptr;
  bool sweep_seen = false;
  std::vector<std::pair<Json, Json>> pairs;  // distinct (rate, block) of the sweep's renders

  each_item(features, [&](std::string_view slug, const Json& item) {
    if (is_kind(item, "params") && !params) params = &item;
    if (is_kind(item, "render") && slug == "cpu-budget") cpu_render = &item;
    if (is_kind(item, "render") && slug == "rate-and-buffer-sweep") {
      sweep_seen = true;
      std::pair<Json, Json> pair{member(item, "rate"), member(item, "block")};
      bool known = false;
      for (const auto& p : pairs) known = known || p == pair;
      if (!known) pairs.push_back(std::move(pair));
    }
    if (is_kind(item, "memory")) memory = &item;
    if (is_kind(item, "format") && !format) format = &item;
  });

  static const Json null_value;
  const Json& none = null_value;
  Json m = Json::object();
  m["parameters_listed"] = params ? member(*params, "listed") : none;
  m["parameters_automatable"] = params ? member(*params, "automatable") : none;
  m["rate_buffer_pairs"] = sweep_seen ? Json(pairs.size()) : none;
  m["cpu_steady_percent"] = cpu_render ? member(*cpu_render, "steady_cpu") : none;
  m["cpu_p99_block_percent"] = cpu_render ? member(*cpu_render, "p99_pct") : none;
  const Json& budget = member(profile, "cpu_budget");
  m["cpu_budget_percent"] = budget.is_null() ? Json(10) : budget;
  m["load"] = load_evidence(features);
  m["memory_slope_mb_per_cycle"] = memory ? member(*memory, "slope") : none;
  m["memory_trend_mb"] = memory ? member(*memory, "grown") : none;
  m["format_validator"] = format ? Json{{"engine", member(*format, "engine")},
                                        {"errors", member(*format, "errors")},
                                        {"warnings", member(*format, "warnings")}}
                                 : none;
  return m;
}

}  // namespace korvel::reportgen
