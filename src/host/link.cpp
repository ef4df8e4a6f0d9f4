#include "host/link.h"

#include <utility>

namespace korvel::host {

void Link::edit(std::uint32_t id, double value) {
  changed_.store(true, std::memory_order_release);
  std::lock_guard guard(writer_);
  const std::size_t w = write_.load(std::memory_order_relaxed);
  const std::size_t next = (w + 1) % kSlots;
  if (next == read_.load(std::memory_order_acquire)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  slots_[w] = Edit{id, value};
  write_.store(next, std::memory_order_release);
}

bool Link::pop(Edit& out) {
  const std::size_t r = read_.load(std::memory_order_relaxed);
  if (r == write_.load(std::memory_order_acquire)) return false;
  out = slots_[r];
  read_.store((r + 1) % kSlots, std::memory_order_release);
  return true;
}

void Link::set_on_edit(EditObserver observer) {
  std::lock_guard guard(observers_);
  on_edit_ = std::move(observer);
}

void Link::set_on_restart(RestartObserver observer) {
  std::lock_guard guard(observers_);
  on_restart_ = std::move(observer);
}

void Link::clear_observers() {
  EditObserver edit;
  RestartObserver restart;
  {
    std::lock_guard guard(observers_);
    edit = std::exchange(on_edit_, nullptr);
    restart = std::exchange(on_restart_, nullptr);
  }
  // The observers' own captures are destroyed here, outside the lock.
}

void Link::edited(std::uint32_t id, double value) {
  edit(id, value);
  EditObserver observer;
  {
    std::lock_guard guard(observers_);
    observer = on_edit_;
  }
  if (observer) observer(id, value);
}

void Link::restart(std::int32_t flags) {
  restart_flags_.fetch_or(flags, std::memory_order_acq_rel);
  changed_.store(true, std::memory_order_release);
  RestartObserver observer;
  {
    std::lock_guard guard(observers_);
    observer = on_restart_;
  }
  if (observer) observer(flags);
}

void Link::dirty() { changed_.store(true, std::memory_order_release); }

}  // namespace korvel::host
