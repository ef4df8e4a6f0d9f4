// The names of the faults the rig can inject on purpose (--inject).
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace korvel::rig {

inline constexpr std::array<std::string_view, 15> kFaultNames = {
    "nan",    "noise",          "state-loss",      "leak", "slow", "dead-knob", "forget",
    "half-way-state", "crash-bad-state", "adds-into-output", "latency-short", "tail-short",
    "blows-up-at-384k", "silence-flag-on-loud", "changes-at-block-start"};

inline bool is_fault_name(std::string_view name) {
  return std::find(kFaultNames.begin(), kFaultNames.end(), name) != kFaultNames.end();
}

}  // namespace korvel::rig
