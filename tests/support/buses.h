// What a started instance's blocks hand over, set against what the plug-in itself holds after the
// host's set-up: the same audio buses in each direction, each with the channels of the plug-in's
// arrangement (and of its bus info) and a buffer for every channel. Shared by the host tests (korvel's
// own fixtures) and the interop tests (the JUCE fixtures).
#pragma once

#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/vst3/instance.h"
#include "host/vst3/proc.h"

namespace korvel::testing {

// Every disagreement, one line each; none when the blocks match the plug-in's layout.
inline std::vector<std::string> bus_disagreements(host::vst3::Instance& instance, const host::vst3::Proc& proc) {
  namespace vst = korvel::vst3;
  std::vector<std::string> found;
  for (const vst::BusDirection direction : {vst::kInput, vst::kOutput}) {
    const char* side = direction == vst::kInput ? "input" : "output";
    const auto passed = proc.buses(direction);
    const vst::int32 count = instance.component()->getBusCount(vst::kAudio, direction);
    if (count != static_cast<vst::int32>(passed.size())) {
      found.push_back(fmt::format("{} buses: the plug-in has {}, a block hands over {}", side, count, passed.size()));
      continue;
    }
    for (vst::int32 bus = 0; bus < count; ++bus) {
      const vst::AudioBusBuffers& buffers = passed[static_cast<std::size_t>(bus)];
      vst::SpeakerArrangement arrangement = 0;
      if (instance.processor()->getBusArrangement(direction, bus, arrangement) == vst::kResultOk &&
          std::popcount(arrangement) != buffers.numChannels) {
        found.push_back(fmt::format("{} bus {}: the arrangement has {} channels, a block hands over {}", side, bus,
                                    std::popcount(arrangement), buffers.numChannels));
      }
      vst::BusInfo info{};
      if (instance.component()->getBusInfo(vst::kAudio, direction, bus, info) == vst::kResultOk &&
          info.channelCount != buffers.numChannels) {
        found.push_back(fmt::format("{} bus {}: the bus info has {} channels, a block hands over {}", side, bus,
                                    info.channelCount, buffers.numChannels));
      }
      for (vst::int32 c = 0; c < buffers.numChannels; ++c) {
        if (buffers.channelBuffers32 == nullptr || buffers.channelBuffers32[c] == nullptr) {
          found.push_back(fmt::format("{} bus {}: channel {} has no buffer", side, bus, c));
          break;
        }
      }
    }
  }
  return found;
}

}  // namespace korvel::testing
