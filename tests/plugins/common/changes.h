// A block's parameter changes in the order a plug-in plays them: every point of every queue, by
// sample offset, so that a processor can split its block where each change lands.
#pragma once

#include <span>

#include "common/params.h"
#include "host/vst3/vst3.h"

namespace korvel::plugins {

// One parameter's value (0..1) from a sample of the block on.
struct Change {
    vst3::int32 offset = 0;
    vst3::ParamID id = 0;
    double value = 0.0;
};

// Fills `out` with the points of `changes`, offsets clamped to 0..n, values clamped to 0..1 (points
// that are not numbers left out), in offset order (points of one offset in queue order); answers how
// many, at most out.size().
inline int gather_changes(vst3::IParameterChanges* changes, vst3::int32 n, std::span<Change> out) {
    if (changes == nullptr) return 0;
    int count = 0;
    const vst3::int32 queues = changes->getParameterCount();
    for (vst3::int32 i = 0; i < queues; ++i) {
        vst3::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) continue;
        const vst3::int32 points = queue->getPointCount();
        for (vst3::int32 p = 0; p < points && static_cast<std::size_t>(count) < out.size(); ++p) {
            vst3::int32 offset = 0;
            vst3::ParamValue value = 0.0;
            double clamped = 0.0;
            if (queue->getPoint(p, offset, value) != vst3::kResultOk || !clamp_unit(value, clamped)) continue;
            const Change c{offset < 0 ? 0 : (offset > n ? n : offset), queue->getParameterId(), clamped};
            int at = count++;
            for (; at > 0 && out[static_cast<std::size_t>(at - 1)].offset > c.offset; --at)
                out[static_cast<std::size_t>(at)] = out[static_cast<std::size_t>(at - 1)];
            out[static_cast<std::size_t>(at)] = c;
        }
    }
    return count;
}

}  // namespace korvel::plugins
