#include "host/run_loop.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "host/callback_threads.h"
#include "host/vst3/object.h"
#include "host/window.h"
#include "platform/window.h"

namespace korvel::host {

namespace {

using Clock = std::chrono::steady_clock;
namespace L = vst3::Linux;

struct Watch {
  std::uint64_t serial = 0;
  const void* owner = nullptr;
  vst3::IPtr<L::IEventHandler> handler;
  int fd = -1;
};

struct Timer {
  std::uint64_t serial = 0;
  const void* owner = nullptr;
  vst3::IPtr<L::ITimerHandler> handler;
  Clock::duration interval{};
  Clock::time_point due{};
};

struct Registry {
  std::mutex lock;
  std::uint64_t next_serial = 1;
  std::vector<Watch> watches;
  std::vector<Timer> timers;
};

Registry& registry() {
  static Registry r;
  return r;
}

template <class Item>
bool still_there(const std::vector<Item>& items, std::uint64_t serial) {
  return std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.serial == serial; });
}

// Calls a registration's handler unless it was unregistered in the meantime (by a
// handler called before it in the same pass). No lock is held during the call.
void call_watch(std::uint64_t serial, const vst3::IPtr<L::IEventHandler>& handler, int fd) {
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (!still_there(r.watches, serial)) return;
  }
  handler->onFDIsSet(fd);
}

void deliver_window_events() {
  for (const platform::WindowEvent& event : platform::take_window_events()) deliver(event);
}

}  // namespace

namespace run_loop {

vst3::tresult add_handler(const void* owner, L::IEventHandler* handler, int fd) {
  note_callback("registerEventHandler");
  if (handler == nullptr || fd < 0) return vst3::kInvalidArgument;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.watches.push_back(Watch{r.next_serial++, owner, vst3::IPtr<L::IEventHandler>::share(handler), fd});
  return vst3::kResultOk;
}

vst3::tresult remove_handler(L::IEventHandler* handler) {
  note_callback("unregisterEventHandler");
  if (handler == nullptr) return vst3::kInvalidArgument;
  std::vector<Watch> gone;  // released after the lock
  Registry& r = registry();
  {
    std::lock_guard guard(r.lock);
    auto keep = std::stable_partition(r.watches.begin(), r.watches.end(),
                                      [&](const Watch& w) { return w.handler.get() != handler; });
    std::move(keep, r.watches.end(), std::back_inserter(gone));
    r.watches.erase(keep, r.watches.end());
  }
  return gone.empty() ? vst3::kResultFalse : vst3::kResultOk;
}

vst3::tresult add_timer(const void* owner, L::ITimerHandler* handler, std::uint64_t milliseconds) {
  note_callback("registerTimer");
  if (handler == nullptr) return vst3::kInvalidArgument;
  const auto interval = std::chrono::milliseconds(std::max<std::uint64_t>(1, std::min<std::uint64_t>(milliseconds, 86'400'000)));
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.timers.push_back(Timer{r.next_serial++, owner, vst3::IPtr<L::ITimerHandler>::share(handler), interval,
                           Clock::now() + interval});
  return vst3::kResultOk;
}

vst3::tresult remove_timer(L::ITimerHandler* handler) {
  note_callback("unregisterTimer");
  if (handler == nullptr) return vst3::kInvalidArgument;
  std::vector<Timer> gone;
  Registry& r = registry();
  {
    std::lock_guard guard(r.lock);
    auto keep = std::stable_partition(r.timers.begin(), r.timers.end(),
                                      [&](const Timer& t) { return t.handler.get() != handler; });
    std::move(keep, r.timers.end(), std::back_inserter(gone));
    r.timers.erase(keep, r.timers.end());
  }
  return gone.empty() ? vst3::kResultFalse : vst3::kResultOk;
}

void drop_owner(const void* owner) {
  std::vector<Watch> watches;
  std::vector<Timer> timers;
  Registry& r = registry();
  {
    std::lock_guard guard(r.lock);
    auto w = std::stable_partition(r.watches.begin(), r.watches.end(), [&](const Watch& x) { return x.owner != owner; });
    std::move(w, r.watches.end(), std::back_inserter(watches));
    r.watches.erase(w, r.watches.end());
    auto t = std::stable_partition(r.timers.begin(), r.timers.end(), [&](const Timer& x) { return x.owner != owner; });
    std::move(t, r.timers.end(), std::back_inserter(timers));
    r.timers.erase(t, r.timers.end());
  }
}

std::size_t handler_count() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.watches.size();
}

std::size_t timer_count() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.timers.size();
}

}  // namespace run_loop

void pump(double wait_seconds) {
  deliver_window_events();

  Registry& r = registry();
  std::vector<int> fds;
  if (auto x = platform::window_events_fd()) fds.push_back(*x);
  double wait = std::max(0.0, wait_seconds);
  std::vector<Watch> watches;
  {
    std::lock_guard guard(r.lock);
    watches = r.watches;
    const Clock::time_point now = Clock::now();
    for (const Timer& t : r.timers) wait = std::min(wait, std::max(0.0, std::chrono::duration<double>(t.due - now).count()));
  }
  for (const Watch& w : watches) fds.push_back(w.fd);

  const std::vector<int> ready = platform::wait_readable(fds, wait);
  deliver_window_events();

  for (const Watch& w : watches) {
    if (std::find(ready.begin(), ready.end(), w.fd) != ready.end()) call_watch(w.serial, w.handler, w.fd);
  }

  // Each due timer fires once per pass and is due again one interval from now.
  std::vector<std::pair<std::uint64_t, vst3::IPtr<L::ITimerHandler>>> due;
  {
    std::lock_guard guard(r.lock);
    const Clock::time_point now = Clock::now();
    for (Timer& t : r.timers) {
      if (t.due <= now) {
        t.due = now + t.interval;
        due.emplace_back(t.serial, t.handler);
      }
    }
  }
  for (const auto& [serial, handler] : due) {
    {
      std::lock_guard guard(r.lock);
      if (!still_there(r.timers, serial)) continue;
    }
    handler->onTimer();
  }
}

}  // namespace korvel::host
