// worker:schedule for one instance: work() on a thread of its own, never two at once, and never
// beside an instantiation-class call (which holds `calls`, as LV2's threading rules ask); responses
// handed to work_response() on the audio thread right after the run() they answer, then end_run().
// Scheduling takes no lock, allocates nothing and makes no system call: the worker thread looks
// for messages every 100 microseconds. korvel renders faster than real time, as a host rendering
// offline does, for which LV2 lets work run at once: so a block waits for the work it scheduled
// until it has answered, at most kAnswerWait, and a render does not depend on how fast the worker
// thread ran (a sampler's kit loading in work() sounds from the block after it answered). The wait
// spins briefly, then sleeps; it is the host's (host::HostWait), neither counted by the real-time
// watch nor part of the block's cost. A work() that does not return within kAnswerWait is one
// that never answers: the instance it works for cannot be cleaned up, and `stop` leaves its thread be.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

namespace korvel::host::lv2 {

// Messages from one writer to one reader, each its size and its bytes; no lock, no allocation.
class MessageRing {
 public:
  explicit MessageRing(std::size_t capacity);
  // False when the message does not fit.
  bool push(const void* data, std::uint32_t size);
  // The oldest message into `out` (which holds the ring's capacity); false when there is none.
  bool pop(std::vector<std::uint8_t>& out, std::uint32_t& size);
  std::size_t capacity() const { return bytes_.size(); }

 private:
  void copy_in(std::size_t at, const void* data, std::size_t size);
  void copy_out(std::size_t at, void* data, std::size_t size) const;

  std::vector<std::uint8_t> bytes_;
  std::atomic<std::size_t> read_{0}, write_{0};  // ever-growing byte counts
};

class Worker {
 public:
  static constexpr std::size_t kRingBytes = 1 << 16;
  static constexpr std::chrono::seconds kAnswerWait{3};  // also the longest a block waits for its work
  // The longest the blocks of one instance wait for work in all: a plug-in that schedules slow work
  // in every block then runs as a live host runs it, its answers coming when they come, rather than
  // making each render last as long as its work.
  static constexpr std::chrono::seconds kWaitBudget{10};

  Worker();
  ~Worker();  // stops
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  LV2_Worker_Schedule schedule_feature() { return {this, schedule_fn}; }
  // The instance's worker interface, once it is made; starts the thread. Main thread.
  void attach(LV2_Handle handle, const LV2_Worker_Interface* iface);
  // Lets the thread finish the work scheduled and ends it; false when a work() still ran once it
  // had run for kAnswerWait, and then the thread is left to it, with this worker, which must never
  // go. Main thread, before the instance goes.
  bool stop();
  // Waits until no work() runs or the one running has run for kAnswerWait; answers whether one
  // still runs then. Main thread.
  bool stuck();
  // How many blocks stopped waiting for their work's answer.
  std::uint64_t late_blocks() const { return late_blocks_.load(std::memory_order_relaxed); }
  // Whether the blocks have waited kWaitBudget in all, and wait no more.
  bool budget_spent() const { return budget_spent_.load(std::memory_order_relaxed); }
  bool attached() const { return iface_ != nullptr; }
  // Held around each work(): an instantiation-class call holds it so that no work() runs beside it.
  // Never held across `stop`, which waits for the work scheduled.
  std::timed_mutex& calls() { return calls_; }

  // After each run(), on the audio thread: waits for this block's work, hands over every response
  // that came, then end_run.
  void after_run();
  std::uint64_t scheduled() const { return scheduled_.load(std::memory_order_relaxed); }
  std::uint64_t refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  static LV2_Worker_Status schedule_fn(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data);
  static LV2_Worker_Status respond_fn(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data);
  void loop();
  // Until `want` pieces of work are done, or kAnswerWait has gone by: then `late_`.
  void wait_for(std::uint64_t want);

  LV2_Handle handle_ = nullptr;
  const LV2_Worker_Interface* iface_ = nullptr;
  MessageRing requests_{kRingBytes}, responses_{kRingBytes};
  std::vector<std::uint8_t> work_buffer_, response_buffer_;
  std::atomic<std::uint64_t> scheduled_{0}, done_{0}, refused_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  // When the work() running began, on the steady clock in nanoseconds; 0 when none runs.
  std::atomic<std::int64_t> busy_since_{0};
  std::atomic<std::uint64_t> late_blocks_{0};
  std::chrono::nanoseconds waited_{0};  // by the blocks, in all; the audio thread's
  std::atomic<bool> budget_spent_{false};
  std::timed_mutex calls_;
  bool late_ = false;  // a wait ran out: later blocks do not wait until the worker caught up
  std::thread thread_;
};

}  // namespace korvel::host::lv2
