#include "rig/fault.h"

#include "rig/fault_names.h"

namespace korvel::rig {

std::optional<Fault> parse_fault(std::string_view name) {
  for (std::size_t i = 0; i < kFaultNames.size(); ++i) {
    if (kFaultNames[i] == name) return static_cast<Fault>(i);
  }
  return std::nullopt;
}

std::string_view fault_name(Fault fault) { return kFaultNames.at(static_cast<std::size_t>(fault)); }

}  // namespace korvel::rig
