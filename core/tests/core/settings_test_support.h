#pragma once
// Shared by the settings tests: captured log lines and fixture files.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/base/log.h"
#include "orvane_core/core/lenient.h"

namespace orvane_core::core::config::testing {

// Collects what the settings code logs while it lives; every line must carry
// the settings target. Puts the previous sink back when it ends.
class LogCapture {
 public:
  LogCapture()
      : previous_(base::log::set_sink([this](const base::log::Record& r) {
          EXPECT_EQ(r.target, LOG_TARGET) << r.message;
          lines_.push_back({r.level, std::string(r.message)});
        })) {}
  ~LogCapture() { base::log::set_sink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> at(base::log::Level level) const {
    std::vector<std::string> out;
    for (const auto& line : lines_)
      if (line.level == level) out.push_back(line.message);
    return out;
  }
  std::vector<std::string> warnings() const { return at(base::log::Level::Warn); }
  std::vector<std::string> errors() const { return at(base::log::Level::Error); }
  std::size_t size() const { return lines_.size(); }

 private:
  struct Line {
    base::log::Level level;
    std::string message;
  };
  base::log::Sink previous_;
  std::vector<Line> lines_;
};

inline std::filesystem::path fixture_path(const std::string& name) {
  return std::filesystem::path(ORVANE_SOURCE_DIR) / "core/tests/core/fixtures/settings" / name;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixture(const std::string& name) {
  const auto path = fixture_path(name);
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  return read_bytes(path);
}

}  // namespace orvane_core::core::config::testing
