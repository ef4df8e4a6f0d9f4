// Ends the process the way a crashing plug-in does: a segmentation fault.
#pragma once

namespace korvel::plugins::faulty {

[[noreturn]] void crash_now();

}  // namespace korvel::plugins::faulty
