#pragma once
// One line of the screen grid. Cells are stored in chunks that exist only once
// something was written into them, so a grid announced at 65535 columns costs
// what its text costs, not what its width promises.

#include <cstdint>
#include <vector>

namespace orvane::screen {

// A cell: a code point in the low 21 bits, what the cell is part of above.
using Cell = std::uint32_t;
inline constexpr Cell BLANK = 0;
inline constexpr Cell CODE_POINT = 0x1FFFFF;
inline constexpr Cell WIDE = 1u << 21;    // first half of a double-width character
inline constexpr Cell SPACER = 1u << 22;  // its second half, which reads as nothing
inline constexpr Cell TAB = 1u << 23;     // a tab reached the screen here; low bits: the columns it spans
inline constexpr Cell MARKED = 1u << 24;  // combining characters follow the code point
inline constexpr Cell SPECIAL = WIDE | SPACER | TAB | MARKED;

// A combining character attached to the cell in `col`.
struct Mark {
  std::uint32_t col;
  char32_t code_point;
};

class Row {
 public:
  static constexpr std::uint32_t CHUNK = 64;

  Cell get(std::uint32_t col) const;
  // The cell, allocated blank when its chunk did not exist yet.
  Cell& at(std::uint32_t col) {
    const std::uint32_t index = col / CHUNK;
    if (!chunks_.empty() && chunks_.back().index == index) return chunks_.back().cells[col % CHUNK];
    return slow_at(col);
  }
  // Cells in [from, to) become blank; chunks wholly inside are dropped.
  void blank(std::uint32_t from, std::uint32_t to);
  // One past the last column that may hold something.
  std::uint32_t extent() const { return chunks_.empty() ? 0 : (chunks_.back().index + 1) * CHUNK; }
  // Calls f(col, cell) for every allocated cell from `from` on, in column order.
  template <typename F>
  void each(std::uint32_t from, F&& f) const {
    for (const Chunk& chunk : chunks_) {
      const std::uint32_t base = chunk.index * CHUNK;
      if (base + CHUNK <= from) continue;
      for (std::uint32_t i = from > base ? from - base : 0; i < CHUNK; ++i) f(base + i, chunk.cells[i]);
    }
  }
  void clear();

  std::vector<Mark> marks;
  std::vector<std::uint32_t> tabs;  // columns of the TAB cells, whose spans cover blank cells
  bool wrapped = false;  // the line continues on the next row

 private:
  struct Chunk {
    std::uint32_t index;
    Cell cells[CHUNK];
  };
  Cell& slow_at(std::uint32_t col);
  std::vector<Chunk> chunks_;  // sorted by index
};

}  // namespace orvane::screen
