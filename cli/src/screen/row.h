#pragma once
// One line of the screen grid. Cells are stored in chunks that exist only once
// something was written into them, so a grid announced at 65535 columns costs
// what its text costs, not what its width promises.

#include <algorithm>
#include <cstdint>
#include <limits>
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

// What a grid holds and how much it has worked, against limits: a few bytes
// can announce a vast screen, repeat a character 65535 times or move the
// cursor anywhere, so the cost of replaying them is counted where it is
// incurred, not guessed from the bytes. Once a limit is passed it stays
// passed, and the grid stops taking input.
class Ledger {
 public:
  enum class Overrun : std::uint8_t { None, Memory, Work };

  explicit Ledger(std::size_t memory = std::numeric_limits<std::size_t>::max(),
                  std::uint64_t work = std::numeric_limits<std::uint64_t>::max())
      : memory_limit_(memory), work_left_(work) {}

  // Bytes of cells and combining characters taken (or given back).
  void hold(std::size_t bytes) {
    held_ += bytes;
    if (held_ > memory_limit_) overrun_ = Overrun::Memory;
  }
  void release(std::size_t bytes) { held_ -= std::min(held_, bytes); }
  // Steps beyond reading the input once: cells a repeat writes, rows a
  // scroll moves, chunks a row operation walks.
  void work(std::uint64_t steps) {
    if (steps <= work_left_) {
      work_left_ -= steps;
    } else {
      work_left_ = 0;
      if (overrun_ == Overrun::None) overrun_ = Overrun::Work;
    }
  }
  Overrun overrun() const { return overrun_; }
  bool spent() const { return overrun_ != Overrun::None; }
  std::size_t held() const { return held_; }
  std::uint64_t work_left() const { return work_left_; }

 private:
  std::size_t memory_limit_;
  std::uint64_t work_left_;
  std::size_t held_ = 0;
  Overrun overrun_ = Overrun::None;
};

class Row {
 public:
  static constexpr std::uint32_t CHUNK = 64;

  explicit Row(Ledger& ledger) : ledger_(&ledger) {}
  ~Row();
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  Cell get(std::uint32_t col) const;
  // The cell, allocated blank when its chunk did not exist yet.
  Cell& at(std::uint32_t col) {
    const std::uint32_t index = col / CHUNK;
    // Writes go along a row: the chunk of the last one is most often the
    // chunk of this one.
    if (recent_ != nullptr && recent_->index == index) return recent_->cells[col % CHUNK];
    return slow_at(col);
  }
  // Cells [from, to) become `first` and `second` by turns, chunks made as
  // needed.
  void fill(std::uint32_t from, std::uint32_t to, Cell first, Cell second);
  // Cells in [from, to) become blank; chunks wholly inside are dropped.
  void blank(std::uint32_t from, std::uint32_t to);
  // Cells in [from, to) move `n` columns right (or left): the n pushed past
  // the far end are lost and the n left behind turn blank. The cells move
  // in place, chunk by chunk; chunks are made only where something lands,
  // and those wholly inside left blank are dropped. Charged for every cell
  // written.
  void shift(std::uint32_t from, std::uint32_t to, std::uint32_t n, bool right);
  // One past the last column that may hold something.
  std::uint32_t extent() const { return chunks_.empty() ? 0 : (chunks_.back().index + 1) * CHUNK; }
  // Calls f(col, cell) for every allocated cell in [from, to), in column order.
  template <typename F>
  void each(std::uint32_t from, std::uint32_t to, F&& f) const {
    std::uint64_t walked = 0;
    for (const Chunk& chunk : chunks_) {
      const std::uint32_t base = chunk.index * CHUNK;
      if (base >= to) break;
      ++walked;
      if (base + CHUNK <= from) continue;
      const std::uint32_t end = std::min(CHUNK, to - base);
      for (std::uint32_t i = from > base ? from - base : 0; i < end; ++i) f(base + i, chunk.cells[i]);
    }
    ledger_->work(walked);
  }
  void clear();

  const std::vector<Mark>& marks() const { return marks_; }
  void add_mark(Mark mark);
  template <typename P>
  void erase_marks_if(P&& p) {
    ledger_->work(marks_.size());
    ledger_->release(std::erase_if(marks_, p) * sizeof(Mark));
  }
  // Moves the marks from column `at` on by `shift` columns.
  void shift_marks(std::uint32_t at, std::int64_t shift);

  // Columns of the TAB cells, whose spans cover blank cells; a tab takes a
  // cell of its own, so the cells' count bounds them.
  std::vector<std::uint32_t> tabs;
  bool wrapped = false;  // the line continues on the next row

 private:
  struct Chunk {
    std::uint32_t index;
    Cell cells[CHUNK];
  };
  Cell& slow_at(std::uint32_t col);
  // Makes, in one pass, the chunks that cells [from, to) land in when moved
  // by `delta` columns, where those cells are not all blank.
  void make_landing_chunks(std::uint32_t from, std::uint32_t to, std::int64_t delta);
  // Drops the chunks wholly inside [from, to) that hold nothing.
  void drop_blank_chunks(std::uint32_t from, std::uint32_t to);
  std::vector<Chunk> chunks_;  // sorted by index
  // The chunk slow_at found last; null once the chunks change.
  Chunk* recent_ = nullptr;
  std::vector<Mark> marks_;
  Ledger* ledger_;
};

}  // namespace orvane::screen
