// Collecting a pane's replay from a scripted stream: where it ends, and the
// bounds that stop a server that never pauses.

#include "backend/replay.h"

#include <sys/socket.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/base/fd.h"
#include "support/frame_fixture.h"
#include "support/scripted_peer.h"

namespace orvane::backend {
namespace {

using namespace std::chrono_literals;
using orvane_core::client::pane::PaneOutput;
using orvane_core::daemon::protocol::WinSize;
using orvane_core::testing::frame;
using Clock = std::chrono::steady_clock;

constexpr WinSize OBSERVED{120, 30, 8, 16};
// The pauses the tests mean to reach are short; the time bound, which only
// one test means to reach, stays far beyond a starved machine's delays.
const ReplayLimits QUICK{100ms, 100ms, 1 << 20, 60'000ms};

struct Stream {
  PaneOutput output;
  orvane_core::base::UniqueFd peer;
};

Stream stream_of(const std::string& bytes) {
  auto pair = orvane_core::base::make_socket_pair();
  EXPECT_TRUE(pair);
  orvane_core::testing::write_bytes(pair->second.get(), bytes);
  return Stream{PaneOutput(std::move(pair->first)), std::move(pair->second)};
}

std::vector<std::string> shown(const Capture& capture) {
  std::vector<std::string> out;
  for (const auto& s : capture.segments()) out.push_back(std::string(s.bytes) + "@" + std::to_string(s.size.cols));
  return out;
}

TEST(CollectReplay, EndsAtLiveOutputExitSilenceOrClose) {
  const std::string narrow = frame(9, R"({"cols":40,"rows":10,"cell_w":8,"cell_h":16})");
  struct Case {
    const char* name;
    std::string bytes;
    bool close;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"live output",
       frame(2, "a") + narrow + frame(2, "b") + frame(3, "live") + frame(2, "c"),
       false,
       {"a@120", "b@40"}},
      {"exit", frame(2, "a") + frame(6, "0") + frame(2, "c"), false, {"a@120"}},
      {"silence", frame(2, "a") + frame(4, R"("/w")") + frame(2, "b"), false, {"a@120", "b@120"}},
      {"closed", frame(2, "a"), true, {"a@120"}},
      {"nothing at all", "", false, {}},
  };
  for (const Case& c : cases) {
    Stream s = stream_of(c.bytes);
    if (c.close) s.peer.reset();
    auto segments = collect_replay(s.output, OBSERVED, true, Clock::now(), QUICK);
    ASSERT_TRUE(segments) << c.name << ": " << segments.error().to_string();
    EXPECT_EQ(shown(*segments), c.kept) << c.name;
  }
}

TEST(CollectReplay, AFrameItCannotReadFails) {
  Stream s = stream_of(frame(2, "a") + frame(99, ""));
  auto segments = collect_replay(s.output, OBSERVED, true, Clock::now(), QUICK);
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), "reading the pane replay: unknown DaemonMsg kind 99");
}

TEST(CollectReplay, MoreBytesThanTheBoundFail) {
  ReplayLimits limits = QUICK;
  limits.max_bytes = 10;
  Stream fits = stream_of(frame(2, "12345") + frame(2, "67890"));
  EXPECT_TRUE(collect_replay(fits.output, OBSERVED, true, Clock::now(), limits));
  Stream over = stream_of(frame(2, "12345") + frame(2, "678901"));
  auto segments = collect_replay(over.output, OBSERVED, true, Clock::now(), limits);
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), "reading the pane replay: the server sent more than 10 bytes");
  // One segment too large to hold is named as one.
  limits.max_held = 4;
  Stream large = stream_of(frame(2, "123456"));
  segments = collect_replay(large.output, OBSERVED, true, Clock::now(), limits);
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), "reading the pane replay: its segment would take more than 4 bytes to hold");
}

// A segment costs more to hold than its bytes: a burst of tiny ones fails on
// what holding them takes, well before their bytes reach the bound. Empty
// ones, and without the scrollback all but the last, are not held at all.
TEST(CollectReplay, SegmentsCountWhatHoldingThemTakes) {
  std::string tiny;
  for (int i = 0; i < 40'000; ++i) tiny += frame(2, "x");  // 40,000 bytes against 1 MiB
  std::string empty;
  for (int i = 0; i < 200'000; ++i) empty += frame(2, "");
  const std::string too_many = "reading the pane replay: its ";
  struct Case {
    const char* name;
    std::string bytes;
    bool scrollback;
    std::vector<std::string> kept;  // none, and the error names the segments
  };
  const Case cases[] = {
      {"tiny segments, all kept", tiny, true, {}},
      {"tiny segments, the last kept", tiny, false, {"x@120"}},
      {"empty segments", empty + frame(2, "last") + empty, true, {"last@120"}},
  };
  for (const Case& c : cases) {
    auto pair = orvane_core::base::make_socket_pair();
    ASSERT_TRUE(pair);
    // More than a socket holds: written as it is read, then closed, which
    // ends the replay however slowly either side runs.
    std::thread writer(
        [peer = std::move(pair->second), &c]() mutable { orvane_core::testing::write_bytes(peer.get(), c.bytes); });
    PaneOutput output(std::move(pair->first));
    ReplayLimits limits = QUICK;
    limits.first = limits.quiet = 600s;
    limits.max_time = 600s;
    limits.max_held = 1 << 20;
    auto segments = collect_replay(output, OBSERVED, c.scrollback, Clock::now(), limits);
    output = PaneOutput(orvane_core::base::UniqueFd());
    writer.join();
    if (c.kept.empty()) {
      ASSERT_FALSE(segments) << c.name;
      const std::string error = segments.error().to_string();
      EXPECT_EQ(error.substr(0, too_many.size()), too_many) << c.name;
      EXPECT_TRUE(error.ends_with(" segments would take more than 1 MiB to hold")) << error;
      continue;
    }
    ASSERT_TRUE(segments) << c.name << ": " << segments.error().to_string();
    EXPECT_EQ(shown(*segments), c.kept) << c.name;
    EXPECT_LT(segments->held(), std::size_t{1} << 20) << c.name;
  }
}

// A message cut off is not the end of a replay, however the server leaves it.
TEST(CollectReplay, AMessageCutOffFails) {
  const std::string whole = frame(2, "a");
  const std::string next = frame(2, "bcd");
  struct Case {
    const char* name;
    std::string bytes;
    bool close;
    std::string error;
  };
  const Case cases[] = {
      {"closed in the payload", whole + next.substr(0, next.size() - 1), true,
       "the server closed the connection in the middle of a message"},
      {"closed in the header", whole + next.substr(0, 2), true,
       "the server closed the connection in the middle of a message"},
      {"64 MiB announced, then nothing", whole + std::string("\x00\x00\x00\x04\x02xy", 7), false,
       "the server stopped for 100 ms in the middle of a message"},
  };
  for (const Case& c : cases) {
    Stream s = stream_of(c.bytes);
    if (c.close) s.peer.reset();
    auto segments = collect_replay(s.output, OBSERVED, true, Clock::now(), QUICK);
    ASSERT_FALSE(segments) << c.name;
    EXPECT_EQ(segments.error().to_string(), "reading the pane replay: " + c.error) << c.name;
  }
}

// The quiet limit ends a replay between messages only: inside one, the
// server may pause longer and still finish it.
TEST(CollectReplay, APauseInsideAMessageIsWaitedOut) {
  auto pair = orvane_core::base::make_socket_pair();
  ASSERT_TRUE(pair);
  const std::string bytes = frame(2, "a") + frame(2, "abc");
  const std::size_t cut = bytes.size() - 2;
  std::thread writer([fd = pair->second.get(), &bytes, cut] {
    (void)::send(fd, bytes.data(), cut, MSG_NOSIGNAL);
    std::this_thread::sleep_for(50ms);  // many times the quiet limit below
    (void)::send(fd, bytes.data() + cut, bytes.size() - cut, MSG_NOSIGNAL);
  });
  PaneOutput output(std::move(pair->first));
  ReplayLimits limits = QUICK;
  limits.quiet = 1ms;
  limits.first = 60'000ms;
  auto segments = collect_replay(output, OBSERVED, true, Clock::now(), limits);
  writer.join();
  ASSERT_TRUE(segments) << segments.error().to_string();
  EXPECT_EQ(shown(*segments), (std::vector<std::string>{"a@120", "abc@120"}));
}

// A byte every 20 ms, inside one frame that never completes: only the time
// bound ends it.
TEST(CollectReplay, AServerThatNeverPausesIsCutOffInTime) {
  auto pair = orvane_core::base::make_socket_pair();
  ASSERT_TRUE(pair);
  std::atomic<bool> stop{false};
  std::thread dripper([fd = pair->second.get(), &stop] {
    const std::string header = frame(2, "a") + std::string("\xff\xff\x00\x00\x02", 5);
    (void)::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
    while (!stop && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(20ms);
  });
  PaneOutput output(std::move(pair->first));
  ReplayLimits limits = QUICK;
  // However late a starved machine runs the dripper, no pause may end the
  // replay, between messages or inside one: only the time bound can.
  limits.first = 60s;
  limits.quiet = 60s;
  limits.max_time = 400ms;
  const auto started = Clock::now();
  auto segments = collect_replay(output, OBSERVED, true, started, limits);
  const auto took = Clock::now() - started;
  stop = true;
  dripper.join();
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), "reading the pane replay: the server was still sending it after 400 ms");
  EXPECT_EQ(segments.error().kind(), orvane_core::base::ErrorKind::TimedOut);
  // The dripper alone would take minutes to finish its frame.
  EXPECT_LT(took, 30s);
}

}  // namespace
}  // namespace orvane::backend
