/*
 * Polls `done` against a steady-clock deadline; the condition is tested before the deadline each
 * round, so it runs at least once, even with a zero limit.
 */
#include "support/eventually.h"

#include <thread>

namespace orvane_core::testing {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace orvane_core::testing
