// What korvel's LV2 plug-ins look up among the features a host gives them.
#pragma once

#include <cstring>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

namespace korvel::plugins::lv2 {

// The host's urid:map, or null when it gave none.
inline const LV2_URID_Map* find_map(const LV2_Feature* const* features) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) return static_cast<const LV2_URID_Map*>(features[i]->data);
  return nullptr;
}

}  // namespace korvel::plugins::lv2
