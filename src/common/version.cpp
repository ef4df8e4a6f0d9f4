// The tool's version, and nothing else: a program that defines korvel::kVersion itself links
// without this file (see tests/update/CMakeLists.txt).
#include "common/build_info.h"

namespace korvel {

const char* const kVersion = KORVEL_VERSION;

}  // namespace korvel
