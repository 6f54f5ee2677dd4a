#pragma once
// A pane's recorded output as the plain text a person saw, and the line tail
// the capture command applies to whatever text it prints.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvane_core/daemon/pane_types.h"

namespace orvane::screen {

// Bytes a pane's program wrote while the window had `size`.
struct Segment {
  std::string_view bytes;
  orvane_core::daemon::protocol::WinSize size;
};

// One segment replayed in a fresh terminal of its size (0 counts as 1), its
// blank lines trimmed from both ends; empty when nothing but blanks shows.
std::string replay_segment(std::string_view bytes, orvane_core::daemon::protocol::WinSize size);

// Each segment replayed on its own; the non-empty texts joined by a line feed,
// with no final line feed.
std::string replay(std::span<const Segment> segments);

// The last `lines` lines (at least 1) of a text. A final line feed is set
// aside and put back; only a line feed ends a line.
std::string tail_lines(std::string_view text, std::uint64_t lines);

}  // namespace orvane::screen
