// The host's run loop as Linux plug-in editors see it: descriptors they want watched and
// timers they want run. VST3 plug-ins register them through a view's frame (IRunLoop), CLAP
// plug-ins through the host's timer-support and posix-fd-support extensions; both land in
// this one loop, and `pump` serves them, together with the editor windows' own events, on the
// main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvel::host {

namespace run_loop {

// What a watched descriptor's registration is called with: the descriptor and what it is
// ready for (platform::kFdReadable, kFdWritable, kFdError bits).
using FdCall = std::function<void(int fd, unsigned ready)>;
using TimerCall = std::function<void()>;

// Registrations remember the owner they came through (a VST3 view's frame, a CLAP
// instance's host), so that everything an owner left behind goes with it, and a key that
// finds them again (a VST3 handler; for CLAP the owner itself). VST3's IRunLoop is served on
// them in host/vst3/run_loop.h.

// Watches `fd` for `interest` (platform::kFdReadable, kFdWritable, kFdError bits). False for a
// negative descriptor, no interest, or a descriptor the owner already watches.
bool watch_fd(const void* owner, const void* key, int fd, unsigned interest, FdCall call);
// Watches `fd` as watch_fd does, also when the owner watches it already: for registrations that
// are found again by their key alone. False for a negative descriptor or no interest.
bool add_watch(const void* owner, const void* key, int fd, unsigned interest, FdCall call);
// Ends every watch made with `key`, whoever's; false when there is none.
bool remove_watches(const void* key);
// Changes what the owner's watch of `fd` waits for; false when there is none.
bool modify_fd(const void* owner, int fd, unsigned interest);
// Ends the owner's watch of `fd`; false when there is none.
bool unwatch_fd(const void* owner, int fd);
// A timer every `milliseconds` (1 ms to a day); answers its serial, never 0.
std::uint64_t add_timer_call(const void* owner, const void* key, std::uint64_t milliseconds, TimerCall call);
// Ends the owner's timer of that serial; false when there is none.
bool remove_timer_call(const void* owner, std::uint64_t serial);
// Ends every timer made with `key`, whoever's; false when there is none.
bool remove_timers(const void* key);
// Calls `call` once at the end of every pass of `pump`, on the thread that pumps, until the owner
// is dropped: for work a plug-in asked to have done on the main thread.
void on_every_pass(const void* owner, TimerCall call);
// Ends everything the owner registered.
void drop_owner(const void* owner);

std::size_t handler_count();
std::size_t timer_count();

}  // namespace run_loop

// One pass of the run loop: delivers the pending window events, waits at most
// `wait_seconds` (less when a timer falls due sooner) for a watched descriptor or a
// window event, then calls the registrations of the ready descriptors and the due timers.
void pump(double wait_seconds);

// A host turns its main thread's queue often; korvel's runs one thread, so it turns it itself: at
// every step boundary, between blocks when kTurnSeconds have passed since the last pass, and
// before every state save and load. A plug-in's request is then served within kTurnSeconds of a
// block, as the format's "as soon as practicable" asks of a host.
inline constexpr double kTurnSeconds = 0.030;
// One pass of the run loop that waits for nothing, on the main thread; elsewhere nothing.
void turn();
// `turn`, when the last pass began kTurnSeconds ago or more.
void turn_if_due();

}  // namespace korvel::host
