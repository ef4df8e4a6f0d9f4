// What a person watching a long check sees: the scenario children counted as they start and end,
// and one status line redrawn on standard error while it is a terminal (in CI, a line every 30 s
// once the run is longer than that). The console report on standard output is never changed: the
// line is cleared before report lines are printed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace korvel::progress {

struct Counts {
  std::size_t total = 0;    // scenarios planned
  std::size_t done = 0;     // scenarios whose child has ended
  std::size_t running = 0;  // children alive now
  std::size_t failed = 0;   // finished scenarios that failed
  std::string oldest;       // the bundle of the child running longest, empty when none runs
};

// A check adds the scenarios it plans; each child is counted from its start to its end.
void planned(std::size_t scenarios);
std::size_t started(std::string bundle);  // the value is a ticket for `ended`
void ended(std::size_t ticket, bool failed);
Counts counts();

// "korvel: 12 of 40 scenarios, 2 running, 1 failed, 35 s, Gain.vst3", cut to `columns` characters
// (the running part and the bundle only while a child runs).
std::string status_line(const Counts& c, double elapsed_seconds, unsigned columns);
// "korvel: 12 of 40 scenarios, 1 failed, 35 s", the line written in CI.
std::string ci_line(const Counts& c, double elapsed_seconds);

// Draws the status line while it lives (nothing when standard error is not a terminal and the run
// stays under 30 s); the line is cleared when it ends.
class Display {
 public:
  Display();
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

 private:
  bool owner_ = false;
};

// While one lives, the status line is cleared and not drawn: report lines are printed under it.
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;
};

}  // namespace korvel::progress
