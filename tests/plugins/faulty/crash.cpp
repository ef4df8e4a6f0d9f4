#include "faulty/crash.h"

#include <csignal>
#include <cstdlib>

namespace korvel::plugins::faulty {

void crash_now() {
    // The default action, so that the process ends by the signal even where a
    // handler (a sanitizer's, say) was installed.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    std::abort();
}

}  // namespace korvel::plugins::faulty
