// Collecting a pane's replay from a scripted stream: where it ends, and the
// bounds that stop a server that never pauses.

#include "backend/replay.h"

#include <sys/socket.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "daemon/frame_fixture.h"
#include "orvane_core/base/fd.h"
#include "support/scripted_peer.h"

namespace orvane::backend {
namespace {

using namespace std::chrono_literals;
using orvane_core::client::pane::PaneOutput;
using orvane_core::daemon::protocol::WinSize;
using orvane_core::testing::frame;
using Clock = std::chrono::steady_clock;

constexpr WinSize OBSERVED{120, 30, 8, 16};
const ReplayLimits QUICK{100ms, 100ms, 1 << 20, 5'000ms};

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

std::vector<std::string> shown(const std::vector<CaptureSegment>& segments) {
  std::vector<std::string> out;
  for (const auto& s : segments) out.push_back(std::string(s.bytes.begin(), s.bytes.end()) + "@" + std::to_string(s.size.cols));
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
      {"live output", frame(2, "a") + narrow + frame(2, "b") + frame(3, "live") + frame(2, "c"), false, {"a@120", "b@40"}},
      {"exit", frame(2, "a") + frame(6, "0") + frame(2, "c"), false, {"a@120"}},
      {"silence", frame(2, "a") + frame(4, R"("/w")") + frame(2, "b"), false, {"a@120", "b@120"}},
      {"closed", frame(2, "a"), true, {"a@120"}},
      {"nothing at all", "", false, {}},
  };
  for (const Case& c : cases) {
    Stream s = stream_of(c.bytes);
    if (c.close) s.peer.reset();
    auto segments = collect_replay(s.output, OBSERVED, Clock::now(), QUICK);
    ASSERT_TRUE(segments) << c.name << ": " << segments.error().to_string();
    EXPECT_EQ(shown(*segments), c.kept) << c.name;
  }
}

TEST(CollectReplay, AFrameItCannotReadFails) {
  Stream s = stream_of(frame(2, "a") + frame(99, ""));
  auto segments = collect_replay(s.output, OBSERVED, Clock::now(), QUICK);
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), "reading the pane replay: unknown DaemonMsg kind 99");
}

TEST(CollectReplay, MoreBytesThanTheBoundFail) {
  ReplayLimits limits = QUICK;
  limits.max_bytes = 10;
  Stream fits = stream_of(frame(2, "12345") + frame(2, "67890"));
  EXPECT_TRUE(collect_replay(fits.output, OBSERVED, Clock::now(), limits));
  Stream over = stream_of(frame(2, "12345") + frame(2, "678901"));
  auto segments = collect_replay(over.output, OBSERVED, Clock::now(), limits);
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), "reading the pane replay: the server sent more than 10 bytes");
}

// A byte every 20 ms, inside one frame that never completes: the pauses
// never reach the quiet limit, so only the time bound ends it.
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
  // replay: only the time bound can.
  limits.quiet = 60s;
  limits.max_time = 400ms;
  const auto started = Clock::now();
  auto segments = collect_replay(output, OBSERVED, started, limits);
  const auto took = Clock::now() - started;
  stop = true;
  dripper.join();
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), "reading the pane replay: the server was still sending it after 400 ms");
  EXPECT_EQ(segments.error().kind(), orvane_core::base::ErrorKind::TimedOut);
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace orvane::backend
