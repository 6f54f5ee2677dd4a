// The segments a capture holds: views into shared blocks, which must stay
// valid however the capture grows or moves, and a cost that counts them.

#include "backend/capture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::backend {
namespace {

using orvane_core::daemon::protocol::WinSize;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Sizes from one byte to past a block, so that small segments share blocks,
// large ones keep their own, and both lists grow many times over.
TEST(Capture, SegmentsReadBackAsAddedAfterGrowingAndMoving) {
  Capture capture;
  std::vector<std::string> added;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::size_t size = i % 7 == 0 ? 0 : i % 50 == 0 ? 70'000 + i : 1 + (i * 37) % 5000;
    std::string s(size, static_cast<char>('a' + i % 26));
    if (!s.empty()) s.front() = static_cast<char>(i);
    ASSERT_TRUE(capture.add(bytes_of(s), WinSize{static_cast<std::uint16_t>(i), 1, 0, 0}));
    if (s.empty()) continue;  // shows nothing: not kept
    total += s.size();
    added.push_back(std::move(s));
  }
  Capture moved = std::move(capture);
  ASSERT_EQ(moved.segments().size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    ASSERT_EQ(moved.segments()[i].bytes, added[i]) << i;
  }
  EXPECT_EQ(moved.bytes(), total);
  EXPECT_GE(moved.held(), total + added.size() * sizeof(screen::Segment));
}

// Refused past its limit, and then unchanged; held() is what the limit
// compares.
TEST(Capture, RefusesWhatWouldTakeItPastTheLimit) {
  Capture capture;
  ASSERT_TRUE(capture.add(bytes_of("a"), WinSize{}));
  const std::size_t held = capture.held();
  std::size_t added = 1;
  while (capture.add(bytes_of("b"), WinSize{}, held)) ++added;
  EXPECT_EQ(capture.segments().size(), added);
  EXPECT_LE(capture.held(), held);
  EXPECT_FALSE(capture.add(bytes_of(std::string(100'000, 'c')), WinSize{}, held + 99'999));
  EXPECT_EQ(capture.segments().size(), added);
  EXPECT_EQ(capture.segments().back().bytes, "b");
  capture.clear();
  EXPECT_TRUE(capture.segments().empty());
  EXPECT_EQ(capture.bytes(), 0u);
}

}  // namespace
}  // namespace orvane::backend
