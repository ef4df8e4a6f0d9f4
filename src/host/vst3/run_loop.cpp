/*
 * Connects a plug-in's handler registrations to the host's run loop. Each function notes the
 * callback, turns down a null handler with kInvalidArgument, then adds or removes a watch or
 * timer. The handler's address is the key on both sides, so a handler must be unregistered with
 * the same pointer it was registered with.
 */
#include "host/vst3/run_loop.h"

#include "host/callback_threads.h"
#include "host/run_loop.h"
#include "host/vst3/object.h"
#include "platform/window.h"

namespace korvel::host::run_loop {

namespace L = vst3::Linux;

vst3::tresult add_handler(const void* owner, L::IEventHandler* handler, int fd) {
  note_callback("registerEventHandler");
  if (handler == nullptr || fd < 0) return vst3::kInvalidArgument;
  // The callback captures this IPtr by value, so the handler's lifetime is tied to the watch and
  // not to the plug-in's raw pointer alone.
  auto held = vst3::IPtr<L::IEventHandler>::share(handler);
  (void)add_watch(owner, handler, fd, platform::kFdReadable, [held](int ready_fd, unsigned) { held->onFDIsSet(ready_fd); });
  return vst3::kResultOk;
}

vst3::tresult remove_handler(L::IEventHandler* handler) {
  note_callback("unregisterEventHandler");
  if (handler == nullptr) return vst3::kInvalidArgument;
  return remove_watches(handler) ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult add_timer(const void* owner, L::ITimerHandler* handler, std::uint64_t milliseconds) {
  note_callback("registerTimer");
  if (handler == nullptr) return vst3::kInvalidArgument;
  auto held = vst3::IPtr<L::ITimerHandler>::share(handler);
  (void)add_timer_call(owner, handler, milliseconds, [held] { held->onTimer(); });
  return vst3::kResultOk;
}

vst3::tresult remove_timer(L::ITimerHandler* handler) {
  note_callback("unregisterTimer");
  if (handler == nullptr) return vst3::kInvalidArgument;
  return remove_timers(handler) ? vst3::kResultOk : vst3::kResultFalse;
}

}  // namespace korvel::host::run_loop
