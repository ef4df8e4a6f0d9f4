// How many colours a picture of a window holds, every fourth pixel of every fourth row looked at:
// a window an editor drew into holds several, an empty one one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "platform/window.h"

namespace korvel::testing {

inline std::size_t colours_in(const platform::Capture& picture) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < picture.height; y += 4)
    for (int x = 0; x < picture.width; x += 4) {
      const auto* p = picture.pixels.data() + static_cast<std::size_t>(y) * picture.bytes_per_row +
                      static_cast<std::size_t>(x) * static_cast<std::size_t>(picture.samples_per_pixel);
      colours.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  return colours.size();
}

}  // namespace korvel::testing
