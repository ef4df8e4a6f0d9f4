// The step that makes real-time safety part of a custom feature's verdict.
#include "rig/checks.h"
#include "rig/handlers.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

Result<std::string> nothing_blocked(World& world, const Captures&) {
  return checks::nothing_blocked(world.latest ? &*world.latest : nullptr);
}

}  // namespace korvel::rig::handlers
