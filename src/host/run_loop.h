// The host's run loop as Linux plug-in editors see it: descriptors they want watched and
// timers they want run, registered through a view's frame. `pump` serves them, together
// with the editor windows' own events, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/vst3/view.h"

namespace korvel::host {

namespace run_loop {

// Registrations remember the frame they came through (`owner`), so that everything a
// view left behind goes when its window closes.
vst3::tresult add_handler(const void* owner, vst3::Linux::IEventHandler* handler, int fd);
vst3::tresult remove_handler(vst3::Linux::IEventHandler* handler);
vst3::tresult add_timer(const void* owner, vst3::Linux::ITimerHandler* handler, std::uint64_t milliseconds);
vst3::tresult remove_timer(vst3::Linux::ITimerHandler* handler);
void drop_owner(const void* owner);

std::size_t handler_count();
std::size_t timer_count();

}  // namespace run_loop

// One pass of the run loop: delivers the pending window events, waits at most
// `wait_seconds` (less when a timer falls due sooner) for a watched descriptor or a
// window event, then calls the handlers of the ready descriptors and the due timers.
void pump(double wait_seconds);

}  // namespace korvel::host
