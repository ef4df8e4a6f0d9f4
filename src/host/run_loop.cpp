#include "host/run_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "host/window_hooks.h"
#include "platform/toolkit.h"
#include "platform/window.h"

namespace korvel::host {

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
  std::uint64_t serial = 0;
  const void* owner = nullptr;
  const void* key = nullptr;
  int fd = -1;
  unsigned interest = 0;
  run_loop::FdCall call;
};

struct Timer {
  std::uint64_t serial = 0;
  const void* owner = nullptr;
  const void* key = nullptr;
  Clock::duration interval{};
  Clock::time_point due{};
  run_loop::TimerCall call;
};

struct PassCall {
  std::uint64_t serial = 0;
  const void* owner = nullptr;
  run_loop::TimerCall call;
};

struct Registry {
  std::mutex lock;
  std::uint64_t next_serial = 1;
  std::vector<Watch> watches;
  std::vector<Timer> timers;
  std::vector<PassCall> passes;
};

Registry& registry() {
  static Registry r;
  return r;
}

template <class Item>
bool still_there(const std::vector<Item>& items, std::uint64_t serial) {
  return std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.serial == serial; });
}

// Takes the items `gone` picks out of `items`, under the registry's lock; the caller lets them
// go after it, since a registration's last reference may call into its plug-in.
template <class Item, class Pred>
std::vector<Item> take(std::vector<Item>& items, Pred gone) {
  std::vector<Item> taken;
  auto keep = std::stable_partition(items.begin(), items.end(), [&](const Item& i) { return !gone(i); });
  std::move(keep, items.end(), std::back_inserter(taken));
  items.erase(keep, items.end());
  return taken;
}

// Ends the items `gone` picks out of the registry's `items`; true when there was one.
template <class Item, class Pred>
bool end(std::vector<Item> Registry::*items, Pred gone) {
  Registry& r = registry();
  std::vector<Item> taken;
  {
    std::lock_guard guard(r.lock);
    taken = take(r.*items, gone);
  }
  return !taken.empty();
}

// Watches `fd`; when `alone`, not beside another watch of it by the same owner.
bool add_watch_of(const void* owner, const void* key, int fd, unsigned interest, run_loop::FdCall call, bool alone) {
  if (fd < 0 || interest == 0 || !call) return false;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (alone &&
      std::any_of(r.watches.begin(), r.watches.end(), [&](const Watch& w) { return w.owner == owner && w.fd == fd; }))
    return false;
  r.watches.push_back(Watch{r.next_serial++, owner, key, fd, interest, std::move(call)});
  return true;
}

// Makes each call taken from the registry's `items`, unless a call before it in this pass ended
// its registration.
template <class Item>
void call_registered(std::vector<Item> Registry::*items,
                     const std::vector<std::pair<std::uint64_t, run_loop::TimerCall>>& calls) {
  Registry& r = registry();
  for (const auto& [serial, call] : calls) {
    {
      std::lock_guard guard(r.lock);
      if (!still_there(r.*items, serial)) continue;
    }
    call();
  }
}

// The events of korvel's own windows, and those of a toolkit's (an editor's Gtk window) served by
// the toolkit.
void deliver_window_events() {
  platform::serve_toolkit_events();
  for (const platform::WindowEvent& event : platform::take_window_events()) deliver(event);
}

}  // namespace

namespace run_loop {

bool watch_fd(const void* owner, const void* key, int fd, unsigned interest, FdCall call) {
  return add_watch_of(owner, key, fd, interest, std::move(call), true);
}

bool add_watch(const void* owner, const void* key, int fd, unsigned interest, FdCall call) {
  return add_watch_of(owner, key, fd, interest, std::move(call), false);
}

bool remove_watches(const void* key) {
  return end(&Registry::watches, [&](const Watch& w) { return w.key == key; });
}

bool modify_fd(const void* owner, int fd, unsigned interest) {
  if (interest == 0) return false;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  for (Watch& w : r.watches) {
    if (w.owner == owner && w.fd == fd) {
      w.interest = interest;
      return true;
    }
  }
  return false;
}

bool unwatch_fd(const void* owner, int fd) {
  return end(&Registry::watches, [&](const Watch& w) { return w.owner == owner && w.fd == fd; });
}

std::uint64_t add_timer_call(const void* owner, const void* key, std::uint64_t milliseconds, TimerCall call) {
  const auto interval = std::chrono::milliseconds(std::clamp<std::uint64_t>(milliseconds, 1, 86'400'000));
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const std::uint64_t serial = r.next_serial++;
  r.timers.push_back(Timer{serial, owner, key, interval, Clock::now() + interval, std::move(call)});
  return serial;
}

bool remove_timer_call(const void* owner, std::uint64_t serial) {
  return end(&Registry::timers, [&](const Timer& t) { return t.owner == owner && t.serial == serial; });
}

bool remove_timers(const void* key) {
  return end(&Registry::timers, [&](const Timer& t) { return t.key == key; });
}

void on_every_pass(const void* owner, TimerCall call) {
  if (!call) return;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.passes.push_back(PassCall{r.next_serial++, owner, std::move(call)});
}

void drop_owner(const void* owner) {
  std::vector<Watch> watches;
  std::vector<Timer> timers;
  std::vector<PassCall> passes;
  Registry& r = registry();
  {
    std::lock_guard guard(r.lock);
    watches = take(r.watches, [&](const Watch& w) { return w.owner == owner; });
    timers = take(r.timers, [&](const Timer& t) { return t.owner == owner; });
    passes = take(r.passes, [&](const PassCall& p) { return p.owner == owner; });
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

namespace {

// When the last pass of `pump` began, in the clock's ticks.
std::atomic<Clock::rep> g_last_pass{0};

}  // namespace

void pump(double wait_seconds) {
  g_last_pass.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  deliver_window_events();

  Registry& r = registry();
  std::vector<platform::FdWait> fds;
  if (auto x = platform::window_events_fd()) fds.push_back({*x, platform::kFdReadable, 0});
  if (auto toolkit = platform::toolkit_events_fd()) fds.push_back({*toolkit, platform::kFdReadable, 0});
  const std::size_t first_watch = fds.size();
  double wait = std::max(0.0, wait_seconds);
  std::vector<Watch> watches;
  {
    std::lock_guard guard(r.lock);
    watches = r.watches;
    const Clock::time_point now = Clock::now();
    for (const Timer& t : r.timers) wait = std::min(wait, std::max(0.0, std::chrono::duration<double>(t.due - now).count()));
  }
  for (const Watch& w : watches) fds.push_back({w.fd, w.interest, 0});

  platform::wait_fds(fds, wait);
  deliver_window_events();

  // A watch is called for what it asked for; an error or a hang-up reaches every watch.
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const Watch& w = watches[i];
    const unsigned ready = fds[first_watch + i].ready & (w.interest | platform::kFdError);
    if (ready == 0) continue;
    {
      std::lock_guard guard(r.lock);
      if (!still_there(r.watches, w.serial)) continue;  // unregistered by a call before it in this pass
    }
    w.call(w.fd, ready);
  }

  // Each due timer fires once per pass and is due again one interval from now.
  std::vector<std::pair<std::uint64_t, run_loop::TimerCall>> due;
  {
    std::lock_guard guard(r.lock);
    const Clock::time_point now = Clock::now();
    for (Timer& t : r.timers) {
      if (t.due <= now) {
        t.due = now + t.interval;
        due.emplace_back(t.serial, t.call);
      }
    }
  }
  call_registered(&Registry::timers, due);

  // Last, what asked to be called in every pass.
  std::vector<std::pair<std::uint64_t, run_loop::TimerCall>> passes;
  {
    std::lock_guard guard(r.lock);
    for (const PassCall& p : r.passes) passes.emplace_back(p.serial, p.call);
  }
  call_registered(&Registry::passes, passes);
}

void turn() {
  if (platform::on_main_thread()) pump(0);
}

void turn_if_due() {
  const Clock::duration since =
      Clock::now().time_since_epoch() - Clock::duration(g_last_pass.load(std::memory_order_relaxed));
  if (std::chrono::duration<double>(since).count() >= kTurnSeconds) turn();
}

}  // namespace korvel::host
