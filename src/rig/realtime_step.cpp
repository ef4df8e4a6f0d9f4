// The steps that make real-time safety part of a verdict: every plug-in's, in a custom feature, and
// the plug-in's own claim of it, in the claims group.
#include <fmt/format.h>

#include "common/realtime_finding.h"
#include "platform/realtime.h"
#include "rig/checks.h"
#include "rig/handlers.h"
#include "rig/telemetry.h"
#include "rig/world.h"

namespace korvel::rig::handlers {

Result<std::string> nothing_blocked(World& world, const Captures&) {
  return checks::nothing_blocked(world.latest ? &*world.latest : nullptr);
}

Result<std::string> realtime_claim_kept(World& world, const Captures&) {
  if (!world.latest) return error("nothing was rendered: a When step is missing");
  const std::string claim = world.instance() ? std::string(world.instance()->realtime_claim()) : std::string();
  if (claim.empty()) {
    const std::string why = "the plug-in makes no claim that its audio calls are safe on a hard real-time thread";
    return world.not_applicable(why, why);
  }
  if (!platform::realtime::installed())
    return world.not_applicable("this program does not watch the audio thread, so it cannot tell",
                                "this program does not watch the audio thread, so it cannot tell");
  if (auto finding = realtime_finding({realtime_item(*world.latest)}))
    return error(fmt::format("the plug-in claims {}, yet its audio thread made {}", claim, *finding));
  return fmt::format("it claims {}, and its audio thread made no allocation, lock or blocking call in {} blocks", claim,
                     world.latest->blocks);
}

}  // namespace korvel::rig::handlers
