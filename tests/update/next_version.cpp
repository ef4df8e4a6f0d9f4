// The version of korvel_next, the newer korvel the release test publishes.
#include "common/build_info.h"

namespace korvel {

const char* const kVersion = KORVEL_NEXT_VERSION;

}  // namespace korvel
