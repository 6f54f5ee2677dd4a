/*
 * Swaps in a log sink that appends each record under a mutex, and puts the previous sink back on
 * destruction. lines() returns a copy taken under the same lock.
 */
#include "support/log_capture.h"

namespace orvane_core::testing {

LogCapture::LogCapture(base::log::Level max_level) {
  previous_ = base::log::set_sink(
      [this](const base::log::Record& record) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({record.level, std::string(record.target), std::string(record.message)});
      },
      max_level);
}

LogCapture::~LogCapture() { base::log::set_sink(previous_); }

std::vector<LoggedLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied under the lock, so callers can read while other threads keep logging.
  return lines_;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const LoggedLine& line : lines()) out.push_back(line.message);
  return out;
}

}  // namespace orvane_core::testing
