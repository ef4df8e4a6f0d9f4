// Keyed's sound, in both formats: the main input passes through only as loud as the side-chain
// is, block by block, as a keyed gate or a ducker hears its key. A silent side-chain silences it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvel::plugins::keyed {

// The key's level in one block: the largest absolute sample of its channels, at most 1.
template <class Channels>
float key_level(const Channels& channels, std::size_t count, std::size_t n) {
    float level = 0.0f;
    for (std::size_t c = 0; c < count; ++c) {
        if (channels[c] == nullptr) continue;
        for (std::size_t i = 0; i < n; ++i) level = std::max(level, std::fabs(channels[c][i]));
    }
    return std::min(level, 1.0f);
}

// One output channel: the main input's channel (silence when it has none) at the key's level.
inline void render(const float* main, float* out, std::size_t n, float level) {
    for (std::size_t i = 0; i < n; ++i) out[i] = main != nullptr ? main[i] * level : 0.0f;
}

}  // namespace korvel::plugins::keyed
