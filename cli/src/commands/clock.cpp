/*
 * Provides the real clock behind Clock: steady-clock time and sleeps of the calling thread,
 * through one function-local instance shared by every caller of system_clock.
 */
#include "commands/clock.h"

#include <thread>

namespace orvane::commands {
namespace {

class SystemClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::nanoseconds duration) override {
    // A zero or negative duration returns at once without sleeping.
    if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace orvane::commands
