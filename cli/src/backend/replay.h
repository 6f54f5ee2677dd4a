#pragma once
// Collecting an observed pane's replay: the size and snapshot messages the
// server sends before the live stream begins.

#include <chrono>
#include <cstddef>
#include <vector>

#include "backend/backend.h"
#include "backend/capture.h"
#include "orvane_core/client/pane.h"

namespace orvane::backend {

struct ReplayLimits {
  // The replay arrives at once; a pause this long after any message ends it.
  std::chrono::milliseconds first{10'000};
  std::chrono::milliseconds quiet{300};
  // A server that never pauses would otherwise be read without end: past
  // either bound the capture fails instead.
  std::size_t max_bytes = std::size_t{256} << 20;
  std::chrono::milliseconds max_time{60'000};
  // What the segments kept take to hold, bookkeeping included: a burst of
  // tiny segments costs far more than its bytes. Room for the bookkeeping
  // is left above `max_bytes`, so that too many bytes are reported as such.
  std::size_t max_held = std::size_t{320} << 20;
};

// The snapshots in arrival order, each with the size announced before it
// (`size` until the first announcement); empty ones are dropped, and without
// `scrollback` only the last of the others is kept. Live output or the
// pane's exit ends the replay, and its bytes are not kept; so do silence and
// a closed connection between messages. A message cut off by a close, or
// stalled for `first`, fails. The time bound counts from `started`.
Result<Capture> collect_replay(orvane_core::client::pane::PaneOutput& output,
                               orvane_core::daemon::protocol::WinSize size, bool scrollback,
                               std::chrono::steady_clock::time_point started, const ReplayLimits& limits = {});

}  // namespace orvane::backend
