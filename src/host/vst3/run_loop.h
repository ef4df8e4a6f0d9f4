// VST3's IRunLoop (a view's frame offers it to the view on Linux) on the host's run loop
// (host/run_loop.h): a handler's descriptor is watched for reading and a handler's timer runs
// until the handler is unregistered or its owner, the frame, goes.
#pragma once

#include <cstdint>

#include "host/vst3/view.h"

namespace korvel::host::run_loop {

vst3::tresult add_handler(const void* owner, vst3::Linux::IEventHandler* handler, int fd);
vst3::tresult remove_handler(vst3::Linux::IEventHandler* handler);
vst3::tresult add_timer(const void* owner, vst3::Linux::ITimerHandler* handler, std::uint64_t milliseconds);
vst3::tresult remove_timer(vst3::Linux::ITimerHandler* handler);

}  // namespace korvel::host::run_loop
