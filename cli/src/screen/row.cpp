#include "screen/row.h"

#include <algorithm>

namespace orvane::screen {

Cell Row::get(std::uint32_t col) const {
  const std::uint32_t index = col / CHUNK;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), index,
                             [](const Chunk& c, std::uint32_t i) { return c.index < i; });
  return it != chunks_.end() && it->index == index ? it->cells[col % CHUNK] : BLANK;
}

Cell& Row::slow_at(std::uint32_t col) {
  const std::uint32_t index = col / CHUNK;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), index,
                             [](const Chunk& c, std::uint32_t i) { return c.index < i; });
  if (it == chunks_.end() || it->index != index) it = chunks_.insert(it, Chunk{index, {}});
  return it->cells[col % CHUNK];
}

void Row::blank(std::uint32_t from, std::uint32_t to) {
  if (from >= to) return;
  auto out = chunks_.begin();
  for (auto it = chunks_.begin(); it != chunks_.end(); ++it) {
    const std::uint32_t base = it->index * CHUNK;
    if (base >= from && base + CHUNK <= to) continue;  // wholly inside: dropped
    if (base < to && base + CHUNK > from) {
      const std::uint32_t a = std::max(from, base) - base;
      const std::uint32_t b = std::min(to, base + CHUNK) - base;
      std::fill(it->cells + a, it->cells + b, BLANK);
    }
    if (out != it) *out = *it;
    ++out;
  }
  chunks_.erase(out, chunks_.end());
}

void Row::clear() {
  chunks_.clear();
  marks.clear();
  tabs.clear();
  wrapped = false;
}

}  // namespace orvane::screen
