#include "host/window_hooks.h"

#include <map>
#include <mutex>

namespace korvel::host {

namespace {

struct HookTable {
  std::mutex lock;
  std::map<platform::WindowId, std::shared_ptr<Hooks>> hooks;
};

HookTable& hook_table() {
  static HookTable* table = new HookTable();  // lives for the process
  return *table;
}

}  // namespace

void set_hooks(platform::WindowId window, std::shared_ptr<Hooks> hooks) {
  HookTable& t = hook_table();
  std::lock_guard guard(t.lock);
  t.hooks[window] = std::move(hooks);
}

void remove_hooks(platform::WindowId window) {
  std::shared_ptr<Hooks> gone;  // released after the lock
  HookTable& t = hook_table();
  std::lock_guard guard(t.lock);
  auto it = t.hooks.find(window);
  if (it == t.hooks.end()) return;
  gone = std::move(it->second);
  t.hooks.erase(it);
}

std::shared_ptr<Hooks> hooks_of(platform::WindowId window) {
  HookTable& t = hook_table();
  std::lock_guard guard(t.lock);
  auto it = t.hooks.find(window);
  return it == t.hooks.end() ? nullptr : it->second;
}

void deliver(const platform::WindowEvent& event) {
  const std::shared_ptr<Hooks> hooks = hooks_of(event.window);
  if (!hooks) return;
  switch (event.kind) {
    case platform::WindowEvent::Kind::close_asked:
      // The window stays open: whoever opened it closes it.
      if (hooks->close) hooks->close();
      break;
    case platform::WindowEvent::Kind::resized:
      if (hooks->resize) hooks->resize(event.width, event.height);
      break;
  }
}

}  // namespace korvel::host
