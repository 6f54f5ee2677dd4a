#include "orvane_core/base/log.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace orvane_core::base::log {
namespace {

struct Installed {
  Sink sink;
  Level max_level;
};

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by sink_mutex; shared so that a writer can call the sink after
// letting go of the lock while another thread replaces it.
std::shared_ptr<const Installed>& installed() {
  static std::shared_ptr<const Installed> current;
  return current;
}

// The most detailed level that reaches a sink, 0 without one; read without
// the lock so that disabled logging costs one load and formats nothing.
std::atomic<int> max_enabled{0};

}  // namespace

Sink set_sink(Sink sink, Level max_level) {
  std::shared_ptr<const Installed> next;
  if (sink) next = std::make_shared<const Installed>(Installed{std::move(sink), max_level});
  std::shared_ptr<const Installed> previous;
  {
    std::lock_guard<std::mutex> lock(sink_mutex());
    previous = std::exchange(installed(), next);
    max_enabled.store(next ? static_cast<int>(max_level) : 0, std::memory_order_relaxed);
  }
  return previous ? previous->sink : Sink{};
}

bool enabled(Level level) { return static_cast<int>(level) <= max_enabled.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const Installed> current;
  {
    std::lock_guard<std::mutex> lock(sink_mutex());
    current = installed();
  }
  if (!current || static_cast<int>(level) > static_cast<int>(current->max_level)) return;
  current->sink(Record{level, target, message});
}

}  // namespace orvane_core::base::log
