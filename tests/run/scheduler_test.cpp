#include "run/scheduler.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>
#include <set>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using scheduler_detail::State;
using namespace std::chrono_literals;

// A row of the tables of scheduler_detail::next: the jobs' states, the width, the job it should start.
struct NextCase {
  const char* what;
  std::vector<State> states;
  unsigned width;
  std::optional<std::size_t> want;
};

TEST(SchedulerNext, PicksByWidthAloneAndWeight) {
  constexpr State W = State::waiting, R = State::running, D = State::done;
  // Jobs: 0 shared light, 1 alone, 2 shared heavy, 3 alone, 4 shared heavy (a tie with 2).
  const std::vector<Job> jobs = {{{}, false, 1}, {{}, true, 5}, {{}, false, 9}, {{}, true, 0}, {{}, false, 9}};
  const NextCase cases[] = {
      {"width 1: added order, once nothing runs", {W, W, W, W, W}, 1, 0},
      {"width 1: waits for the running one", {R, W, W, W, W}, 1, std::nullopt},
      {"width 1: an alone job in its turn", {D, W, W, W, W}, 1, 1},
      {"the alone jobs come first", {W, W, W, W, W}, 4, 1},
      {"an alone job waits for the running ones", {R, W, W, W, W}, 4, std::nullopt},
      {"nothing starts beside an alone job", {W, R, W, W, W}, 4, std::nullopt},
      {"the second alone job after the first", {W, D, W, W, W}, 4, 3},
      {"then the heaviest shared job, the first of a tie", {W, D, W, D, W}, 4, 2},
      {"the next heaviest beside it", {W, D, R, D, W}, 4, 4},
      {"the light one while there is room", {W, D, R, D, R}, 3, 0},
      {"no room", {W, D, R, D, R}, 2, std::nullopt},
      {"all started", {R, D, R, D, R}, 4, std::nullopt},
  };
  for (const NextCase& c : cases) EXPECT_EQ(scheduler_detail::next(jobs, c.states, c.width), c.want) << c.what;
}

TEST(SchedulerNext, JobsThatWaitShareAPlaceFourToOne) {
  constexpr State W = State::waiting, R = State::running, D = State::done;
  constexpr double kWaits = 0.25;
  // Jobs: 0-4 wait (0-3 heavier than 4), 5 computes and outweighs them, 6 waits and runs alone, 7
  // computes and is the heaviest.
  const std::vector<Job> jobs = {{{}, false, 16, kWaits}, {{}, false, 16, kWaits}, {{}, false, 16, kWaits},
                                 {{}, false, 16, kWaits}, {{}, false, 15, kWaits}, {{}, false, 20, 1},
                                 {{}, true, 10, kWaits},  {{}, false, 99, 1}};
  const NextCase cases[] = {
      {"width 1 stays one by one in added order, waiting or not", {D, R, W, W, W, W, D, W}, 1, std::nullopt},
      {"width 1 takes the next in added order", {D, D, W, W, W, W, D, W}, 1, 2},
      {"the alone rule holds for a job that waits", {W, W, W, W, W, W, W, W}, 2, 6},
      {"nothing starts beside an alone job that waits", {W, W, W, W, W, W, R, W}, 2, std::nullopt},
      {"then the heaviest, a job that computes", {W, W, W, W, W, W, D, W}, 2, 7},
      {"then the next heaviest that fits: the computing job has no whole place", {R, R, R, W, W, W, D, R}, 2, 3},
      {"the fifth has no room", {R, R, R, R, W, W, D, R}, 2, std::nullopt},
      {"a fifth waiting job in the place a computing job left", {R, R, R, R, W, D, D, D}, 2, 4},
      {"a job that computes waits for a whole place", {R, R, R, R, R, W, D, R}, 3, std::nullopt},
      {"a whole place, once the waiting jobs have ended", {D, D, D, D, D, W, D, R}, 2, 5},
      {"a lighter waiting job goes before a job that does not fit", {D, D, R, R, W, W, D, R}, 2, 4},
  };
  for (const NextCase& c : cases) EXPECT_EQ(scheduler_detail::next(jobs, c.states, c.width), c.want) << c.what;
}

TEST(SchedulerNext, InOrderNoJobPassesTheFirstWaitingOne) {
  constexpr State W = State::waiting, R = State::running, D = State::done;
  constexpr double kWaits = 0.25;
  // Jobs: 0 and 1 compute, 2 runs alone, 3 waits and is the heaviest, 4 and 5 compute, 6 waits.
  const std::vector<Job> jobs = {{{}, false, 1, 1},      {{}, false, 2, 1}, {{}, true, 5, 1},      {{}, false, 9, kWaits},
                                 {{}, false, 1, 1},      {{}, false, 1, 1}, {{}, false, 1, kWaits}};
  struct Case {
    const char* what;
    std::vector<State> states;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {"the first added, not the alone or the heaviest job", {W, W, W, W, W, W, W}, 0},
      {"the next beside it while its share fits", {R, W, W, W, W, W, W}, 1},
      {"an alone job waits for the running ones, and nothing passes it", {R, D, W, W, W, W, W}, std::nullopt},
      {"the alone job once nothing runs", {D, D, W, W, W, W, W}, 2},
      {"nothing starts beside it", {D, D, R, W, W, W, W}, std::nullopt},
      {"a waiting job, then a computing one beside it", {D, D, D, R, W, W, W}, 4},
      {"no room: the next waits, and a later one that would fit does not pass it", {D, D, D, R, R, W, W}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(scheduler_detail::next(jobs, c.states, 2, true), c.want) << c.what;
}

TEST(SchedulerNext, LeadJobsGoFirstAndHoldBackTheRest) {
  constexpr State W = State::waiting, R = State::running, D = State::done;
  // Jobs: 0 shared and the heaviest, 1 alone, 2 and 3 lead (added after the others, as a check adds
  // its bundle's hash last), 4 waits.
  const std::vector<Job> jobs = {{{}, false, 99}, {{}, true, 5}, {{}, false, 0, 1, true}, {{}, false, 0, 1, true},
                                 {{}, false, 9, 0.125}};
  const NextCase cases[] = {
      {"a lead job before the alone and the heaviest one", {W, W, W, W, W}, 4, 2},
      {"the second lead job beside the first", {W, W, R, W, W}, 4, 3},
      {"width 1: one by one in added order, lead or not", {W, W, W, W, W}, 1, 0},
      {"nothing else beside the lead jobs, though there is room", {W, W, R, R, W}, 4, std::nullopt},
      {"nor while the last of them runs", {W, W, D, R, W}, 4, std::nullopt},
      {"then the alone job", {W, W, D, D, W}, 4, 1},
      {"then the heaviest", {W, D, D, D, W}, 4, 0},
  };
  for (const NextCase& c : cases) EXPECT_EQ(scheduler_detail::next(jobs, c.states, c.width), c.want) << c.what;
  // In added order a lead job takes its turn like any other.
  EXPECT_EQ(scheduler_detail::next(jobs, {D, D, W, W, W}, 4, true), 2);
  EXPECT_EQ(scheduler_detail::next(jobs, {W, W, W, W, W}, 4, true), 0);
}

TEST(Scheduler, ALeadJobsNewWeightsDecideTheOrderOfTheRest) {
  // Each shared job holds more than the width, so they run one at a time and start in the order
  // the scheduler picks them.
  std::mutex mutex;
  std::vector<int> order;
  Scheduler scheduler(2);
  std::vector<std::size_t> ids;
  for (int i = 0; i < 4; ++i)
    ids.push_back(scheduler.add(Job{[&, i] {
                                      std::lock_guard<std::mutex> lock(mutex);
                                      order.push_back(i);
                                      return Json(i);
                                    },
                                    false, double(10 - i), 3}));
  // As added, 0 is the heaviest and 3 the lightest: the lead job turns that round.
  ids.push_back(scheduler.add(Job{[&] {
                                    for (int i = 0; i < 4; ++i) scheduler.reweigh(ids[static_cast<std::size_t>(i)], i);
                                    return Json("weighed");
                                  },
                                  false, 0, 1, true}));
  scheduler.start();
  for (std::size_t id : ids) scheduler.wait(id);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
}

// Jobs that note how many others were alive while they ran.
struct Census {
  std::atomic<int> alive{0};
  std::atomic<int> most{0};
  std::atomic<int> alone_beside_others{0};

  Json run(bool alone, std::chrono::milliseconds length, int value) {
    const int now = ++alive;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    if (alone && now != 1) ++alone_beside_others;
    std::this_thread::sleep_for(length);
    if (alone && alive.load() != 1) ++alone_beside_others;
    --alive;
    return Json(value);
  }
};

TEST(Scheduler, RunsSharedJobsSideBySideAndAloneJobsAlone) {
  Census census;
  Scheduler scheduler(3);
  std::vector<std::size_t> ids;
  for (int i = 0; i < 9; ++i) {
    const bool alone = i % 4 == 1;
    ids.push_back(scheduler.add(Job{[&census, alone, i] { return census.run(alone, 60ms, i); }, alone, double(i % 3)}));
  }
  scheduler.start();
  // Taken in reverse order: each result waits for its own job only.
  for (int i = 8; i >= 0; --i) {
    const Ran& ran = scheduler.wait(ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(ran.result, i);
    EXPECT_LE(ran.started, ran.ended);
  }
  EXPECT_EQ(census.alone_beside_others.load(), 0);
  EXPECT_LE(census.most.load(), 3);
  EXPECT_GE(census.most.load(), 2);  // six shared jobs of 60 ms each with three places
}

TEST(Scheduler, InOrderTheWatchIsToldOfEachAloneJobAroundItsRun) {
  std::mutex mutex;
  std::vector<std::string> events;
  bool alone_told = false;
  const auto note = [&](std::string what) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(what));
  };
  Scheduler scheduler(2, true);
  scheduler.watch_alone([&](bool running) {
    std::lock_guard<std::mutex> lock(mutex);
    alone_told = running;
    events.push_back(running ? "alone on" : "alone off");
  });
  std::vector<std::size_t> ids;
  for (int i = 0; i < 5; ++i) {
    const bool alone = i == 2 || i == 3;
    ids.push_back(scheduler.add(Job{[&, alone, i] {
                                      bool told = false;
                                      {
                                        std::lock_guard<std::mutex> lock(mutex);
                                        told = alone_told;
                                      }
                                      note(fmt::format("{} {}", i, told == alone ? "as told" : "not as told"));
                                      std::this_thread::sleep_for(30ms);
                                      return Json(i);
                                    },
                                    alone, double(5 - i)}));
  }
  scheduler.start();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(scheduler.wait(ids[static_cast<std::size_t>(i)]).result, i);
  // 0 and 1 side by side, then 2 and 3 each alone, then 4: in the order added, not by weight.
  const std::vector<std::string> middle(events.begin() + 2, events.end() - 1);
  EXPECT_EQ(middle, (std::vector<std::string>{"alone on", "2 as told", "alone off", "alone on", "3 as told", "alone off"}));
  EXPECT_EQ(events.back(), "4 as told");
  EXPECT_EQ(std::set<std::string>(events.begin(), events.begin() + 2), (std::set<std::string>{"0 as told", "1 as told"}));
}

TEST(Scheduler, RunsUpToFourWaitingJobsInEachPlace) {
  Census census;
  Scheduler scheduler(2);
  std::vector<std::size_t> ids;
  for (int i = 0; i < 10; ++i)
    ids.push_back(scheduler.add(Job{[&census, i] { return census.run(false, 300ms, i); }, false, 1, 0.25}));
  scheduler.start();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(scheduler.wait(ids[static_cast<std::size_t>(i)]).result, i);
  EXPECT_LE(census.most.load(), 8);
  EXPECT_GT(census.most.load(), 2);  // more than two places of whole jobs would hold
}

TEST(Scheduler, AJobThatThrowsHoldsUpNoOther) {
  Scheduler scheduler(2);
  const std::size_t bad = scheduler.add(Job{[]() -> Json { throw std::runtime_error("broken"); }, false, 0});
  const std::size_t good = scheduler.add(Job{[] { return Json("fine"); }, false, 0});
  scheduler.start();
  EXPECT_EQ(scheduler.wait(good).result, "fine");
  EXPECT_THROW(scheduler.wait(bad), std::runtime_error);
}

TEST(Scheduler, EndingEarlyWaitsForTheRunningJobsOnly) {
  std::atomic<int> started{0};
  {
    Scheduler scheduler(1);
    for (int i = 0; i < 50; ++i)
      scheduler.add(Job{[&started] {
                          ++started;
                          std::this_thread::sleep_for(20ms);
                          return Json(nullptr);
                        },
                        false, 0});
    scheduler.start();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(started.load(), 1);
  EXPECT_LT(started.load(), 50);
}

}  // namespace
}  // namespace korvel
