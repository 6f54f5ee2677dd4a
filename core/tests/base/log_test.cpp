/*
 * Checks the log front end against a replaceable sink. Without a sink no level is enabled and no
 * argument is formatted. With one, only levels up to its maximum reach it, already formatted and
 * with their target. set_sink returns the sink it replaced, and each test puts that one back.
 */
#include "orvane_core/base/log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane_core::base::log {
namespace {

// Counts how often it is formatted, to show that filtered lines cost nothing.
struct Counted {
  int* formatted;
};

}  // namespace
}  // namespace orvane_core::base::log

template <>
struct fmt::formatter<orvane_core::base::log::Counted> : fmt::formatter<std::string_view> {
  auto format(const orvane_core::base::log::Counted& c, format_context& ctx) const {
    ++*c.formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace orvane_core::base::log {
namespace {

struct Captured {
  Level level;
  std::string target;
  std::string message;
  bool operator==(const Captured&) const = default;
};

TEST(Log, NothingIsEnabledOrFormattedWithoutASink) {
  // Clearing the sink keeps the previous one so it can be restored at the end.
  const Sink previous = set_sink({});
  int formatted = 0;
  for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    EXPECT_FALSE(enabled(level));
    log(level, "t", "{}", Counted{&formatted});
  }
  write(Level::Error, "t", "dropped");
  EXPECT_EQ(formatted, 0);
  set_sink(previous);
}

TEST(Log, SinkReceivesLevelsUpToItsMaximumWithTarget) {
  std::vector<Captured> lines;
  int formatted = 0;
  const Sink previous = set_sink(
      [&](const Record& r) {
        lines.push_back({r.level, std::string(r.target), std::string(r.message)});
      },
      Level::Info);
  EXPECT_TRUE(enabled(Level::Info));
  EXPECT_FALSE(enabled(Level::Debug));

  error("orvane_core::core::config", "bad {} at {}", "value", 3);
  warn("orvane::control", "slow");
  info("a", "{}", Counted{&formatted});
  debug("a", "{}", Counted{&formatted});
  trace("a", "{}", Counted{&formatted});
  // write at Debug is dropped by the same level filter.
  write(Level::Debug, "a", "too detailed");

  const std::vector<Captured> expected = {
      {Level::Error, "orvane_core::core::config", "bad value at 3"},
      {Level::Warn, "orvane::control", "slow"},
      {Level::Info, "a", "counted"},
  };
  EXPECT_EQ(lines, expected);
  // Only the Info call formatted its argument; the Debug and Trace calls were filtered out before
  // formatting.
  EXPECT_EQ(formatted, 1);

  // The sink handed back is the one installed here, and removing it stops output.
  const Sink mine = set_sink({});
  ASSERT_TRUE(mine);
  EXPECT_FALSE(enabled(Level::Error));
  error("a", "gone");
  EXPECT_EQ(lines.size(), expected.size());
  // The returned sink still works when called directly and appends to the vector it captured.
  mine(Record{Level::Warn, "direct", "call"});
  EXPECT_EQ(lines.back(), (Captured{Level::Warn, "direct", "call"}));
  set_sink(previous);
}

}  // namespace
}  // namespace orvane_core::base::log
