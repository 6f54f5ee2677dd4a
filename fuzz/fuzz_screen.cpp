// Arbitrary bytes through the terminal grid at arbitrary sizes.
//
// Input: a byte for the columns, one for the rows (the last few stand for
// sizes near 65535), one that picks where the bytes are split into two
// feeds, then the bytes. The grid must never crash or reach
// outside its cells (the sanitizers watch), the text must be valid UTF-8 no
// longer than the grid can hold, splitting the input anywhere must not
// change the text, the trimmed text must be the text less its blank edge
// lines, and a budget may only refuse, never change, the text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvane_core/base/unicode.h"
#include "screen/replay.h"
#include "screen/terminal.h"

namespace unicode = orvane_core::base::unicode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  auto dimension = [](std::uint8_t b) { return static_cast<std::uint16_t>(b < 250 ? b : 65535 - (255 - b) * 1000); };
  const std::uint16_t cols = dimension(data[0]);
  const std::uint16_t rows = dimension(data[1]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t split = bytes.empty() ? 0 : data[2] % (bytes.size() + 1);

  orvane::screen::Terminal whole(cols, rows);
  whole.feed(bytes);
  const std::string text = whole.text();

  orvane::screen::Terminal halves(cols, rows);
  halves.feed(bytes.substr(0, split));
  halves.feed(bytes.substr(split));
  if (halves.text() != text) std::abort();
  if (!unicode::is_valid_utf8(text)) std::abort();

  const std::string plain = orvane::screen::replay_segment(bytes, {cols, rows, 0, 0});
  if (!unicode::is_valid_utf8(plain) || plain.size() > text.size()) std::abort();
  // The trimmed reading is the whole text less the lines of white space at
  // either end.
  std::size_t first = std::string::npos;
  std::size_t last_end = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!unicode::trim(std::string_view(text).substr(start, end - start)).empty()) {
      if (first == std::string::npos) first = start;
      last_end = end;
    }
    start = end + 1;
  }
  if (plain != (first == std::string::npos ? std::string() : text.substr(first, last_end - first))) std::abort();

  // Within a budget the replay gives the same text or fails; it never gives
  // other text.
  const orvane::screen::Segment segment{bytes, {cols, rows, 0, 0}};
  auto bounded = orvane::screen::replay({&segment, 1}, {1 << 16, 1 << 20, 1 << 12});
  if (bounded && *bounded != plain) std::abort();
  return 0;
}
