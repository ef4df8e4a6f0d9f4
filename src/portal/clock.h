// The passing of time as the polling commands see it, so that their waits can
// be driven by a test without sleeping.
#pragma once

namespace korvel::portal {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;  // seconds on a steady clock
  virtual void sleep(double seconds) = 0;
};

// The real clock: a steady clock and real sleeps.
Clock& system_clock();

}  // namespace korvel::portal
