#pragma once
// A pane's recorded output as the plain text a person saw, and the line tail
// the capture command applies to whatever text it prints.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvane_core/base/error.h"
#include "orvane_core/daemon/pane_types.h"
#include "output/output.h"

namespace orvane::screen {

// Bytes a pane's program wrote while the window had `size`.
struct Segment {
  std::string_view bytes;
  orvane_core::daemon::protocol::WinSize size;
};

// What replaying a capture may spend, whatever its bytes ask for. Real panes
// stay far inside: a full 10,000-line history 120 columns wide holds about
// 6 MiB of cells, and drawing it takes a few steps per byte.
struct Budget {
  std::size_t memory = std::size_t{64} << 20;   // cells and combining characters one terminal holds
  std::uint64_t work = std::uint64_t{1} << 32;  // grid steps over all segments (see Ledger)
  std::size_t text = output::PRINT_LIMIT;       // the limit of the text as a printed form
};

// One segment replayed in a fresh terminal of its size (0 counts as 1), its
// blank lines trimmed from both ends; empty when nothing but blanks shows.
// Unbounded: for bytes that are known to be small.
std::string replay_segment(std::string_view bytes, orvane_core::daemon::protocol::WinSize size);

// Each segment replayed on its own; the non-empty texts joined by a line feed,
// with no final line feed. Fails once the replay would pass the budget; the
// text is held whole while it is written, as a replay costs too much to run
// twice.
orvane_core::base::Result<std::string> replay(std::span<const Segment> segments, const Budget& budget = {});

// The last `lines` lines (at least 1) of a text. A final line feed is set
// aside and put back; only a line feed ends a line.
std::string tail_lines(std::string_view text, std::uint64_t lines);

}  // namespace orvane::screen
