/*
 * Carries work requests from the audio thread to a worker thread and the answers back, through two
 * byte rings. schedule_fn queues and counts a request; loop pops it and runs work(), during which
 * respond_fn queues answers, and then counts it done. after_run compares the two counts, waits if
 * the worker is behind, and drains the answers on the audio thread. attach must come first, since
 * without an interface schedule_fn refuses and after_run does nothing.
 */
#include "host/lv2/worker.h"

#include <chrono>
#include <cstring>

#include "host/block.h"

namespace korvel::host::lv2 {

namespace {

// The pause between looks at shared state, for the idle worker, stop and a block past its spin. A
// longer one delays the pick-up of a request by as much.
constexpr auto kPoll = std::chrono::microseconds(100);
// How long a block spins for its work before it sleeps: most work answers within a poll or two.
constexpr auto kSpin = std::chrono::microseconds(500);

// Tells an x86 core that this is a spin loop; elsewhere it does nothing and the loop spins
// plainly.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// ---- MessageRing

MessageRing::MessageRing(std::size_t capacity) : bytes_(capacity) {}

// Splits the copy where the ring wraps: with 65536 bytes, 10 bytes at offset 65530 put 6 at the
// end and 4 at the front. The caller has already checked that they fit.
void MessageRing::copy_in(std::size_t at, const void* data, std::size_t size) {
  const std::size_t start = at % bytes_.size();
  const std::size_t first = std::min(size, bytes_.size() - start);
  std::memcpy(bytes_.data() + start, data, first);
  std::memcpy(bytes_.data(), static_cast<const std::uint8_t*>(data) + first, size - first);
}

void MessageRing::copy_out(std::size_t at, void* data, std::size_t size) const {
  const std::size_t start = at % bytes_.size();
  const std::size_t first = std::min(size, bytes_.size() - start);
  std::memcpy(data, bytes_.data() + start, first);
  std::memcpy(static_cast<std::uint8_t*>(data) + first, bytes_.data(), size - first);
}

// The counters never wrap to the ring's size, so write - read is the number of bytes in use. Each
// message takes 4 bytes more for its size: an empty ring of 65536 accepts at most 65532.
bool MessageRing::push(const void* data, std::uint32_t size) {
  const std::size_t write = write_.load(std::memory_order_relaxed);
  const std::size_t read = read_.load(std::memory_order_acquire);
  const std::size_t need = sizeof size + size;
  if (need > bytes_.size() - (write - read) || (size > 0 && data == nullptr)) return false;
  copy_in(write, &size, sizeof size);
  if (size > 0) copy_in(write + sizeof size, data, size);
  // Published last, so that a reader who sees the new count also sees the whole message.
  write_.store(write + need, std::memory_order_release);
  return true;
}

// `out` is not resized: only its first `size` bytes belong to this message, and the rest is left
// from earlier ones.
bool MessageRing::pop(std::vector<std::uint8_t>& out, std::uint32_t& size) {
  const std::size_t read = read_.load(std::memory_order_relaxed);
  const std::size_t write = write_.load(std::memory_order_acquire);
  if (write == read) return false;
  copy_out(read, &size, sizeof size);
  if (size > 0) copy_out(read + sizeof size, out.data(), size);
  // Gives the space back only after the copy; sooner, the writer could overwrite the message being
  // read.
  read_.store(read + sizeof size + size, std::memory_order_release);
  return true;
}

// ---- Worker

Worker::Worker() : work_buffer_(kRingBytes), response_buffer_(kRingBytes) {}

Worker::~Worker() { stop(); }

// The handle and interface are set before the thread starts, which reads them without a lock.
void Worker::attach(LV2_Handle handle, const LV2_Worker_Interface* iface) {
  if (iface == nullptr || iface->work == nullptr || thread_.joinable()) return;
  handle_ = handle;
  iface_ = iface;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

namespace {
std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Each work() is timed from its own start, and one moment with none running answers false, even if
// requests are still queued.
bool Worker::stuck() {
  for (;;) {
    const std::int64_t since = busy_since_.load(std::memory_order_acquire);
    if (since == 0) return false;
    if (steady_ns() - since >= std::chrono::nanoseconds(kAnswerWait).count()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The limit is for each work(), not the whole queue: three queued pieces of 2 s each all finish,
// in about 6 s. `finished_` is polled because join() has no timeout.
bool Worker::stop() {
  if (!thread_.joinable()) return true;
  stopping_ = true;
  // the work scheduled is let finish, unless one runs past kAnswerWait
  while (!finished_.load(std::memory_order_acquire)) {
    const std::int64_t since = busy_since_.load(std::memory_order_acquire);
    if (since != 0 && steady_ns() - since >= std::chrono::nanoseconds(kAnswerWait).count()) {
      thread_.detach();
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  thread_.join();
  return true;
}

void Worker::loop() {
  for (;;) {
    std::uint32_t size = 0;
    if (requests_.pop(work_buffer_, size)) {
      {
        // Taken before the clock starts, so time spent waiting for another holder is not counted
        // as work.
        std::lock_guard quiet(calls_);
        busy_since_.store(steady_ns(), std::memory_order_release);
        iface_->work(handle_, respond_fn, this, size, size > 0 ? work_buffer_.data() : nullptr);
        busy_since_.store(0, std::memory_order_release);
      }
      // Counted after work() has returned, so a block that sees the count also finds the answers
      // given during it.
      done_.fetch_add(1, std::memory_order_release);
      continue;
    }
    // Looked at only when the ring is empty, which is how requests already queued get done before
    // the thread ends.
    if (stopping_.load(std::memory_order_acquire)) break;
    std::this_thread::sleep_for(kPoll);
  }
  finished_.store(true, std::memory_order_release);
}

LV2_Worker_Status Worker::schedule_fn(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data) {
  auto* self = static_cast<Worker*>(handle);
  if (self == nullptr || self->iface_ == nullptr) return LV2_WORKER_ERR_UNKNOWN;
  // A refused request is not added to `scheduled_`; otherwise blocks would wait for work that
  // never runs.
  if (!self->requests_.push(data, size)) {
    self->refused_.fetch_add(1, std::memory_order_relaxed);
    return LV2_WORKER_ERR_NO_SPACE;
  }
  self->scheduled_.fetch_add(1, std::memory_order_relaxed);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Worker::respond_fn(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
  auto* self = static_cast<Worker*>(handle);
  return self != nullptr && self->responses_.push(data, size) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

void Worker::wait_for(std::uint64_t want) {
  const host::HostWait waiting;
  const auto begun = std::chrono::steady_clock::now();
  // With 8 s already waited in all, this block waits at most 2 s rather than 3.
  const std::chrono::nanoseconds limit = std::min<std::chrono::nanoseconds>(kAnswerWait, kWaitBudget - waited_);
  bool answered = true;
  for (;;) {
    if (done_.load(std::memory_order_acquire) >= want) break;
    const auto waited = std::chrono::steady_clock::now() - begun;
    if (waited > limit) {
      answered = false;
      break;
    }
    if (waited < kSpin)
      relax();
    else
      std::this_thread::sleep_for(kPoll);
  }
  waited_ += std::chrono::steady_clock::now() - begun;
  if (waited_ >= kWaitBudget && !budget_spent()) {
    // Set once. The block that spends the budget counts as late even if answered, and an
    // unanswered one is counted below, so neither counts twice.
    budget_spent_.store(true, std::memory_order_relaxed);
    if (answered) late_blocks_.fetch_add(1, std::memory_order_relaxed);  // so that the host hears of it
  }
  if (!answered) {
    late_ = true;
    late_blocks_.fetch_add(1, std::memory_order_relaxed);
  }
}

void Worker::after_run() {
  if (iface_ == nullptr) return;
  const std::uint64_t want = scheduled_.load(std::memory_order_relaxed);
  if (done_.load(std::memory_order_acquire) < want && !late_ && !budget_spent()) {
    wait_for(want);
  } else if (late_ && done_.load(std::memory_order_acquire) >= want) {
    // Waiting resumes with the next block that finds work undone.
    late_ = false;
  }
  std::uint32_t size = 0;
  // Drained even when there is no work_response, so that old answers do not fill the ring.
  while (responses_.pop(response_buffer_, size))
    if (iface_->work_response != nullptr) iface_->work_response(handle_, size, size > 0 ? response_buffer_.data() : nullptr);
  if (iface_->end_run != nullptr) iface_->end_run(handle_);
}

}  // namespace korvel::host::lv2
