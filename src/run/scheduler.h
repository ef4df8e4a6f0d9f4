// Runs blocking jobs (in practice scenario children) on threads of their own, up to a width at once.
// A job marked alone runs with no other job alive, so what it measures is what it would measure on
// an idle machine; the other jobs share the width, the longest-looking first, each holding its share
// of a place (a job that mostly waits holds an eighth, so eight of them fill one place). A lead job
// goes before all of them, so what it finds out (a bundle's hash, and with it the bundle's earlier
// times) can weigh the jobs that follow. Results are taken in any order, each as soon as its job has
// ended. A scheduler may also keep the jobs in the order they were added, under the same rules.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/json.h"

namespace korvel {

struct Job {
  std::function<Json()> run;
  bool alone = false;   // runs with no other job alive
  double weight = 0;    // a guess of its length; among shared jobs the heaviest starts first
  double share = 1;     // the part of one of the width's places it holds: 1, or less for a job that mostly waits
  bool lead = false;    // starts before every other job, and none of those starts until it has ended
};

struct Ran {
  Json result;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point ended;
};

namespace scheduler_detail {

enum class State { waiting, running, done };

// The job to start next, or nothing while the next one has to wait. With a width of 1 the jobs run
// one by one in the order they were added. Otherwise the lead jobs come first, in order, side by side
// as their shares fit; once all of them have ended, the alone jobs, in order, each once
// nothing else is running; then the shared jobs, heaviest first (in order among equals), each once
// its share fits beside the shares of the running jobs within `width`: a job that does not fit yet
// lets a lighter one that fits go first. `in_order` keeps the order they were added in at any width:
// the first waiting job starts once it may (an alone one once nothing runs, a shared or lead one once
// its share fits), and no job passes it.
std::optional<std::size_t> next(const std::vector<Job>& jobs, const std::vector<State>& states, unsigned width,
                                bool in_order = false);

}  // namespace scheduler_detail

// Stops every scheduler for good, for a run that is being stopped: no job starts any more, and the
// results of the jobs still running are never handed out (their waiters wait on).
void halt_schedulers();

class Scheduler {
 public:
  // A width of 0 counts as 1. `in_order`: the jobs start in the order they were added (see `next`),
  // for a caller that uses each result as soon as it and all before it are there.
  explicit Scheduler(unsigned width, bool in_order = false);
  // Waits for the running jobs; jobs that have not started by then never do.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  unsigned width() const { return width_; }
  // The checks whose jobs it runs: each counts itself once.
  void count_check() { ++checks_; }
  std::size_t checks() const { return checks_; }

  // Before start(): told `true` just before each alone job starts and `false` once it has ended,
  // from the scheduler's own threads.
  void watch_alone(std::function<void(bool running)> watch) { watch_alone_ = std::move(watch); }

  // Adds a job before start(); the value is its index.
  std::size_t add(Job job);
  // Gives a job that has not started yet another weight (a running job keeps it), from any thread,
  // a job's own included.
  void reweigh(std::size_t index, double weight);
  void start();
  // The job's result once it has ended; an exception the job threw is thrown here.
  const Ran& wait(std::size_t index);

 private:
  void dispatch();

  unsigned width_;
  bool in_order_;
  std::size_t checks_ = 0;
  std::vector<Job> jobs_;
  std::function<void(bool)> watch_alone_;
  std::vector<scheduler_detail::State> states_;
  std::vector<Ran> ran_;
  std::vector<std::exception_ptr> errors_;
  std::vector<std::thread> workers_;
  std::thread dispatcher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};

}  // namespace korvel
