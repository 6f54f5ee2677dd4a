#pragma once
// A pane's replayed output as a capture holds it: the segments in replay
// order, each a piece of the pane's output and the window it was written for.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "orvane_core/daemon/pane_types.h"
#include "screen/replay.h"

namespace orvane::backend {

// A server may cut its replay into millions of tiny segments, so what a
// segment costs beyond its bytes is counted with them: the bytes of small
// segments share blocks rather than taking an allocation each, and the
// segments are views into those blocks. Moving a capture keeps its views
// valid; it is not copied.
class Capture {
 public:
  Capture() = default;
  Capture(Capture&&) = default;
  Capture& operator=(Capture&&) = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Appends a segment, unless holding it would take the capture past
  // `limit` bytes (false, and nothing changes). Empty segments add nothing:
  // they show nothing at any size.
  [[nodiscard]] bool add(std::vector<std::uint8_t>&& bytes, orvane_core::daemon::protocol::WinSize size,
                         std::size_t limit = std::numeric_limits<std::size_t>::max());
  void clear();

  std::span<const screen::Segment> segments() const { return segments_; }
  // The bytes of all segments.
  std::uint64_t bytes() const { return bytes_; }
  // What holding them takes: blocks and the list of segments, as allocated.
  std::size_t held() const;

 private:
  std::vector<screen::Segment> segments_;
  // Shared blocks, filled up to the capacity they were made with and never
  // grown (their bytes do not move), and the bytes of large segments as
  // they came.
  std::vector<std::vector<std::uint8_t>> blocks_;
  std::size_t block_bytes_ = 0;  // the blocks' capacities
  std::size_t room_ = 0;         // left in the last block, when it is shared
  std::uint64_t bytes_ = 0;
};

}  // namespace orvane::backend
