#include "run/scheduler.h"

#include <algorithm>
#include <atomic>

namespace korvel {

namespace scheduler_detail {

std::optional<std::size_t> next(const std::vector<Job>& jobs, const std::vector<State>& states, unsigned width,
                                bool in_order) {
  // Shares are eighths and wholes, exact in binary; the margin only guards a share of another kind.
  constexpr double kMargin = 1e-9;
  std::size_t running = 0;
  double held = 0;
  bool alone_running = false, lead_running = false;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (states[i] != State::running) continue;
    ++running;
    held += jobs[i].share;
    alone_running = alone_running || jobs[i].alone;
    lead_running = lead_running || jobs[i].lead;
  }
  std::optional<std::size_t> first_waiting, first_lead, first_alone, heaviest;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (states[i] != State::waiting) continue;
    if (!first_waiting) first_waiting = i;
    if (jobs[i].lead) {
      if (!first_lead) first_lead = i;
    } else if (jobs[i].alone) {
      if (!first_alone) first_alone = i;
    } else if (held + jobs[i].share <= width + kMargin || running == 0) {
      if (!heaviest || jobs[i].weight > jobs[*heaviest].weight) heaviest = i;
    }
  }
  if (width <= 1) return running == 0 ? first_waiting : std::nullopt;
  if (alone_running) return std::nullopt;
  if (in_order) {
    if (!first_waiting || running == 0) return first_waiting;
    const Job& job = jobs[*first_waiting];
    return !job.alone && held + job.share <= width + kMargin ? first_waiting : std::nullopt;
  }
  if (first_lead) {
    const bool fits = running == 0 || held + jobs[*first_lead].share <= width + kMargin;
    return fits ? first_lead : std::nullopt;
  }
  if (lead_running) return std::nullopt;
  if (first_alone) return running == 0 ? first_alone : std::nullopt;
  return heaviest;
}

}  // namespace scheduler_detail

using scheduler_detail::State;

namespace {
std::atomic<bool> halted{false};
}  // namespace

void halt_schedulers() { halted = true; }

Scheduler::Scheduler(unsigned width, bool in_order) : width_(std::max(width, 1u)), in_order_(in_order) {}

Scheduler::~Scheduler() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (dispatcher_.joinable()) dispatcher_.join();
  for (std::thread& worker : workers_) worker.join();
}

std::size_t Scheduler::add(Job job) {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back(std::move(job));
  states_.push_back(State::waiting);
  ran_.emplace_back();
  errors_.emplace_back();
  return jobs_.size() - 1;
}

void Scheduler::start() {
  if (!dispatcher_.joinable()) dispatcher_ = std::thread([this] { dispatch(); });
}

void Scheduler::reweigh(std::size_t index, double weight) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (states_[index] == State::waiting) jobs_[index].weight = weight;
  }
  changed_.notify_all();
}

const Ran& Scheduler::wait(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return states_[index] == State::done; });
  if (errors_[index]) std::rethrow_exception(errors_[index]);
  return ran_[index];
}

void Scheduler::dispatch() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_ || halted) return;
    const bool all_started = std::none_of(states_.begin(), states_.end(), [](State s) { return s == State::waiting; });
    if (all_started) return;
    const std::optional<std::size_t> pick = scheduler_detail::next(jobs_, states_, width_, in_order_);
    if (!pick) {
      changed_.wait(lock);
      continue;
    }
    const std::size_t i = *pick;
    states_[i] = State::running;
    if (jobs_[i].alone && watch_alone_) {
      lock.unlock();
      watch_alone_(true);
      lock.lock();
    }
    // Only the dispatcher touches workers_, and the destructor joins them after joining it.
    workers_.emplace_back([this, i] {
      Ran ran;
      std::exception_ptr error;
      ran.started = std::chrono::steady_clock::now();
      try {
        ran.result = jobs_[i].run();
      } catch (...) {
        error = std::current_exception();
      }
      ran.ended = std::chrono::steady_clock::now();
      if (jobs_[i].alone && watch_alone_) watch_alone_(false);
      if (halted) return;  // ended by the stop: its result is nobody's
      {
        std::lock_guard<std::mutex> done_lock(mutex_);
        ran_[i] = std::move(ran);
        errors_[i] = error;
        states_[i] = State::done;
      }
      changed_.notify_all();
    });
  }
}

}  // namespace korvel
