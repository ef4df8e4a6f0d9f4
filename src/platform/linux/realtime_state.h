// The counting state the real-time hooks share with the rest of the platform layer.
// Only realtime.cpp and realtime_hooks.cpp include this.
#pragma once

#include "platform/realtime.h"

namespace korvel::platform::realtime::detail {

// Set by a Watch on its own thread. `__thread` (not thread_local) so that reading it is
// one TLS load with no wrapper call, in the hooks' fast path.
extern __thread bool armed __attribute__((tls_model("initial-exec")));

// Counts one call of the kind and, for the first few of each kind, records the stack and
// `caller`, the hook's return address (where the recorded stack leaves the hook, however
// many frames a sanitizer's interceptors add on top). Called by a hook only while `armed`;
// disarms the thread while it walks the stack, so anything that walk calls passes
// straight through.
void note(Kind kind, void* caller) noexcept;

// Set once by the hooks when the executable carries them.
void hooks_present(bool with_allocation) noexcept;

}  // namespace korvel::platform::realtime::detail
