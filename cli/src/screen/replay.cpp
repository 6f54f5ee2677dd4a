#include "screen/replay.h"

#include "orvane_core/base/unicode.h"
#include "screen/terminal.h"

namespace orvane::screen {

namespace unicode = orvane_core::base::unicode;

std::string replay_segment(std::string_view bytes, orvane_core::daemon::protocol::WinSize size) {
  std::string grid;
  {
    // One terminal at a time: it is gone before the text is trimmed.
    Terminal terminal(size.cols, size.rows);
    terminal.feed(bytes);
    grid = terminal.text();
  }
  // Keep the lines from the first to the last that show anything.
  std::size_t first = std::string::npos;
  std::size_t last_end = 0;
  std::size_t start = 0;
  while (start <= grid.size()) {
    std::size_t end = grid.find('\n', start);
    if (end == std::string::npos) end = grid.size();
    if (!unicode::trim(std::string_view(grid).substr(start, end - start)).empty()) {
      if (first == std::string::npos) first = start;
      last_end = end;
    }
    start = end + 1;
  }
  if (first == std::string::npos) return {};
  grid.erase(last_end);
  grid.erase(0, first);
  return grid;
}

std::string replay(std::span<const Segment> segments) {
  std::string result;
  for (const Segment& segment : segments) {
    const std::string text = replay_segment(segment.bytes, segment.size);
    if (text.empty()) continue;
    if (!result.empty() && result.back() != '\n') result.push_back('\n');
    result += text;
  }
  return result;
}

std::string tail_lines(std::string_view text, std::uint64_t lines) {
  const bool final_feed = !text.empty() && text.back() == '\n';
  std::string_view rest = final_feed ? text.substr(0, text.size() - 1) : text;
  std::size_t cut = rest.size();
  for (std::uint64_t found = 0; found < lines; ++found) {
    const std::size_t at = cut == 0 ? std::string_view::npos : rest.rfind('\n', cut - 1);
    if (at == std::string_view::npos) {
      cut = std::string_view::npos;
      break;
    }
    cut = at;
  }
  std::string out(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
  if (final_feed) out.push_back('\n');
  return out;
}

}  // namespace orvane::screen
