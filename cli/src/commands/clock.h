#pragma once
// How the commands that pause or poll tell time and wait, so that tests can
// drive them on a clock of their own.

#include <chrono>

namespace orvane::commands {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

// The monotonic clock, and sleeps of the calling thread.
Clock& system_clock();

}  // namespace orvane::commands
