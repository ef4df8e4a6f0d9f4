// The link between an instance's component handler (any thread) and its processing
// side (one thread): a ring of pending parameter edits with a writer lock and a single
// lock-free reader, plus the flags and observers of restart and dirty requests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace korvel::host {

struct Edit {
  std::uint32_t id = 0;
  double value = 0;
};

class Link {
 public:
  static constexpr std::size_t kSlots = 1024;  // holds at most kSlots - 1 edits

  using EditObserver = std::function<void(std::uint32_t id, double value)>;
  using RestartObserver = std::function<void(std::int32_t flags)>;

  // Queues an edit (any thread). When the ring is full the edit is counted in
  // `dropped` and kept nowhere.
  void edit(std::uint32_t id, double value);

  // The single reader: takes the oldest pending edit. No lock, no allocation.
  bool pop(Edit& out);

  void set_on_edit(EditObserver observer);
  void set_on_restart(RestartObserver observer);
  void clear_observers();

  // What the component handler reports (any thread). Each calls its observer outside
  // any lock.
  void edited(std::uint32_t id, double value);  // edit(), then the edit observer
  void restart(std::int32_t flags);
  void dirty();

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::int32_t restart_flags() const { return restart_flags_.load(std::memory_order_acquire); }
  bool changed() const { return changed_.load(std::memory_order_acquire); }
  // Reads and clears `changed`.
  bool take_changed() { return changed_.exchange(false, std::memory_order_acq_rel); }
  // Reads and clears the restart flags.
  std::int32_t take_restart_flags() { return restart_flags_.exchange(0, std::memory_order_acq_rel); }
  // Reads and clears one restart flag, leaving the others.
  bool take_restart_flag(std::int32_t flag) {
    return (restart_flags_.fetch_and(~flag, std::memory_order_acq_rel) & flag) != 0;
  }

 private:
  std::array<Edit, kSlots> slots_{};
  std::atomic<std::size_t> read_{0};
  std::atomic<std::size_t> write_{0};
  std::mutex writer_;
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::int32_t> restart_flags_{0};
  std::atomic<bool> changed_{false};

  std::mutex observers_;
  EditObserver on_edit_;
  RestartObserver on_restart_;
};

}  // namespace korvel::host
