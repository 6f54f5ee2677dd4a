#pragma once
// Collects what library code logs while a test scope runs.

#include <mutex>
#include <string>
#include <vector>

#include "orvane_core/base/log.h"

namespace orvane_core::testing {

struct LoggedLine {
  base::log::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  explicit LogCapture(base::log::Level max_level = base::log::Level::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LoggedLine> lines() const;
  // Only the messages, in order.
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
  base::log::Sink previous_;
};

}  // namespace orvane_core::testing
