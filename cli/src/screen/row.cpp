/*
 * Keeps a row's cells in chunks_, sorted by index and searched by binary search. Each chunk made
 * or dropped is charged to, or released from, the shared Ledger as sizeof(Chunk) bytes, and walks
 * and moves are charged as work. recent_ caches the chunk slow_at found so that at() can skip the
 * search. Since a vector insert or erase moves chunks, each call that inserts or erases chunks
 * resets recent_; slow_at instead points it at the chunk it just made. shift is built from
 * make_landing_chunks, a copy pass, blank and drop_blank_chunks.
 */
#include "screen/row.h"

#include <cstring>

namespace orvane::screen {

namespace {

// A row given back for reuse keeps no more than this of what it grew.
constexpr std::size_t KEPT_CHUNKS = 16;
// This also bounds the capacity clear() keeps for tabs.
constexpr std::size_t KEPT_MARKS = 64;

// Whole cells are compared, so a cell carrying any flag bit is not blank.
bool all_blank(const Cell* cells, std::uint32_t count) {
  return std::all_of(cells, cells + count, [](Cell c) { return c == BLANK; });
}

}  // namespace

// Gives back all that the row still holds, so the ledger counts only rows that are alive.
Row::~Row() { ledger_->release(chunks_.size() * sizeof(Chunk) + marks_.size() * sizeof(Mark)); }

// A chunk absent from the list reads as BLANK, so get never allocates; it searches on every call,
// unlike at's cached path.
Cell Row::get(std::uint32_t col) const {
  const std::uint32_t index = col / CHUNK;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), index,
                             [](const Chunk& c, std::uint32_t i) { return c.index < i; });
  return it != chunks_.end() && it->index == index ? it->cells[col % CHUNK] : BLANK;
}

// A missing chunk is inserted at its sorted place; the chunks after it move up one slot, which is
// charged as work. E.g. col 130 with chunks {0, 5}: index 2, lower_bound stops at 5, one chunk
// moves.
Cell& Row::slow_at(std::uint32_t col) {
  const std::uint32_t index = col / CHUNK;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), index,
                             [](const Chunk& c, std::uint32_t i) { return c.index < i; });
  if (it == chunks_.end() || it->index != index) {
    ledger_->work(static_cast<std::uint64_t>(chunks_.end() - it));  // the chunks moved up
    ledger_->hold(sizeof(Chunk));
    it = chunks_.insert(it, Chunk{index, {}});
  }
  recent_ = &*it;
  return it->cells[col % CHUNK];
}

// The pattern alternates from `from` itself, not from each chunk's start, so a WIDE and SPACER
// pair stays aligned across a chunk edge. E.g. from 63 to 67: columns 63 and 65 get first, 64 and
// 66 get second.
void Row::fill(std::uint32_t from, std::uint32_t to, Cell first, Cell second) {
  if (from >= to) return;
  recent_ = nullptr;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), from / CHUNK,
                             [](const Chunk& c, std::uint32_t i) { return c.index < i; });
  // it moves along with index: after an insert it points at the new chunk, so ++it reaches the
  // next chunk in sorted order.
  for (std::uint32_t index = from / CHUNK; index <= (to - 1) / CHUNK; ++index, ++it) {
    if (it == chunks_.end() || it->index != index) {
      ledger_->work(static_cast<std::uint64_t>(chunks_.end() - it));
      ledger_->hold(sizeof(Chunk));
      it = chunks_.insert(it, Chunk{index, {}});
    }
    const std::uint32_t base = index * CHUNK;
    // begin and end are offsets inside this chunk; only the first and last chunk are clipped to
    // [from, to).
    const std::uint32_t end = std::min(to, base + CHUNK) - base;
    const std::uint32_t begin = std::max(from, base) - base;
    if (first == second) {
      std::fill(it->cells + begin, it->cells + end, first);
      continue;
    }
    for (std::uint32_t i = begin; i < end; ++i) it->cells[i] = ((base + i - from) & 1) != 0 ? second : first;
  }
}

// Compacts in one pass, copying kept chunks down over the dropped ones. A chunk only partly inside
// is blanked in place and kept, even when that leaves it wholly blank.
void Row::blank(std::uint32_t from, std::uint32_t to) {
  if (from >= to) return;
  recent_ = nullptr;
  // Every chunk is walked, whatever the range, so each one costs a step.
  ledger_->work(chunks_.size());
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
  ledger_->release(static_cast<std::size_t>(chunks_.end() - out) * sizeof(Chunk));
  chunks_.erase(out, chunks_.end());
}

void Row::make_landing_chunks(std::uint32_t from, std::uint32_t to, std::int64_t delta) {
  // Landing chunks come out in ascending order, as their sources do: the
  // missing ones are listed, then merged in from the back, so that each
  // chunk moves at most once however many are made.
  std::vector<std::uint32_t> missing;
  // probe walks chunks_ once, in step with the ascending landing indices, so finding whether a
  // landing chunk exists takes no search. listed keeps an index from being counted twice when
  // neighbouring sources land in the same chunk.
  std::size_t probe = 0;
  std::int64_t listed = -1;
  std::uint64_t steps = 0;
  for (const Chunk& chunk : chunks_) {
    const std::uint32_t base = chunk.index * CHUNK;
    if (base >= to) break;
    ++steps;
    if (base + CHUNK <= from) continue;
    const std::uint32_t lo = std::max(from, base);
    const std::uint32_t hi = std::min(to, base + CHUNK);
    steps += hi - lo;
    // Blank sources need no landing chunk: where no chunk exists the cells already read as blank.
    if (all_blank(chunk.cells + (lo - base), hi - lo)) continue;
    // lo + delta is never negative here, since shift chooses the source range so that every cell
    // lands inside [from, to).
    const auto first = static_cast<std::uint32_t>((lo + delta) / CHUNK);
    const auto last = static_cast<std::uint32_t>((hi - 1 + delta) / CHUNK);
    for (std::uint32_t index = first; index <= last; ++index) {
      if (static_cast<std::int64_t>(index) <= listed) continue;
      listed = index;
      while (probe < chunks_.size() && chunks_[probe].index < index) ++probe;
      if (probe == chunks_.size() || chunks_[probe].index != index) missing.push_back(index);
    }
  }
  ledger_->work(steps);
  if (missing.empty()) return;
  ledger_->work(chunks_.size() + missing.size());
  ledger_->hold(missing.size() * sizeof(Chunk));
  recent_ = nullptr;
  std::size_t old = chunks_.size();
  std::size_t j = missing.size();
  chunks_.resize(old + j);
  // Merges from the back: w is the next slot written, old the next existing chunk, j the next
  // missing index. The loop stops once every missing chunk is placed, as the chunks below are
  // already in place. E.g. chunks {1, 4} with missing {2}: 4 moves to slot 2, 2 goes into slot 1,
  // 1 stays.
  for (std::size_t w = chunks_.size(); j > 0;) {
    if (old > 0 && chunks_[old - 1].index > missing[j - 1]) {
      chunks_[--w] = chunks_[--old];
    } else {
      chunks_[--w] = Chunk{missing[--j], {}};
    }
  }
}

// Drops every chunk that overlaps [from, to) and is all BLANK; chunks outside are kept unchecked.
// Each chunk walked costs one step, each one checked 64 more.
void Row::drop_blank_chunks(std::uint32_t from, std::uint32_t to) {
  std::uint64_t steps = 0;
  auto out = chunks_.begin();
  for (auto it = chunks_.begin(); it != chunks_.end(); ++it) {
    const std::uint32_t base = it->index * CHUNK;
    ++steps;
    if (base < to && base + CHUNK > from) {
      steps += CHUNK;
      if (all_blank(it->cells, CHUNK)) continue;
    }
    if (out != it) *out = *it;
    ++out;
  }
  ledger_->work(steps);
  ledger_->release(static_cast<std::size_t>(chunks_.end() - out) * sizeof(Chunk));
  chunks_.erase(out, chunks_.end());
  recent_ = nullptr;
}

// The landing chunks are made before any cell is copied, so the copy pass never inserts and every
// index into chunks_ stays valid. Cells are then copied piece by piece, the n columns left behind
// are blanked, and chunks left blank are dropped.
void Row::shift(std::uint32_t from, std::uint32_t to, std::uint32_t n, bool right) {
  if (from >= to || n == 0) return;
  if (n >= to - from) {
    blank(from, to);
    return;
  }
  // Cells [source, source_end) land `delta` columns away.
  const std::uint32_t source = right ? from : from + n;
  const std::uint32_t source_end = right ? to - n : to;
  const std::int64_t delta = right ? std::int64_t{n} : -std::int64_t{n};
  make_landing_chunks(source, source_end, delta);
  // E.g. from 10, to 200, n 5, right: source [10, 195) lands on [15, 200).
  const auto land = static_cast<std::uint32_t>(source + delta);
  const auto land_end = static_cast<std::uint32_t>(source_end + delta);
  const auto chunks = static_cast<std::ptrdiff_t>(chunks_.size());
  std::uint64_t written = 0;
  // Cells [a, b) of chunk `d` take the cells `delta` columns back, from the
  // chunk at `s` when it has the index they lie in, else blanks.
  auto copy = [&](Chunk& d, std::uint32_t a, std::uint32_t b, std::ptrdiff_t s) {
    const auto from_col = static_cast<std::uint32_t>(a - delta);
    Cell* out = d.cells + (a - d.index * CHUNK);
    // No chunk with the source's index means those source cells were never written, so the piece
    // becomes blank.
    if (s >= 0 && s < chunks && chunks_[static_cast<std::size_t>(s)].index == from_col / CHUNK) {
      const Chunk& c = chunks_[static_cast<std::size_t>(s)];
      // memmove, since a piece may move inside one chunk with its source and destination
      // overlapping.
      std::memmove(out, c.cells + (from_col - c.index * CHUNK), (b - a) * sizeof(Cell));
    } else {
      std::fill(out, out + (b - a), BLANK);
    }
    written += b - a;
  };
  if (right) {
    // Downwards, so that every source is read before it is written over.
    std::ptrdiff_t s = chunks - 1;
    for (std::ptrdiff_t i = chunks - 1; i >= 0; --i) {
      Chunk& d = chunks_[static_cast<std::size_t>(i)];
      const std::uint32_t base = d.index * CHUNK;
      if (base >= land_end) continue;
      if (base + CHUNK <= land) break;
      const std::uint32_t a = std::max(land, base);
      for (std::uint32_t b = std::min(land_end, base + CHUNK); b > a;) {
        // A piece ends where its source crosses a chunk edge. E.g. n 5, b 70: source column 64
        // lies in chunk 1, the piece starts at max(a, 69), and cell 69 takes column 64.
        const std::uint32_t index = (b - 1 - n) / CHUNK;
        const std::uint32_t piece = std::max(a, index * CHUNK + n);
        while (s >= 0 && chunks_[static_cast<std::size_t>(s)].index > index) --s;
        copy(d, piece, b, s);
        b = piece;
      }
    }
  } else {
    std::ptrdiff_t s = 0;
    for (std::ptrdiff_t i = 0; i < chunks; ++i) {
      Chunk& d = chunks_[static_cast<std::size_t>(i)];
      const std::uint32_t base = d.index * CHUNK;
      if (base + CHUNK <= land) continue;
      if (base >= land_end) break;
      const std::uint32_t b = std::min(land_end, base + CHUNK);
      for (std::uint32_t a = std::max(land, base); a < b;) {
        // The piece's source a + n lies in chunk `index`, and the piece ends no later than that
        // chunk's end less n.
        const std::uint32_t index = (a + n) / CHUNK;
        const std::uint32_t piece = std::min(b, (index + 1) * CHUNK - n);
        while (s < chunks && chunks_[static_cast<std::size_t>(s)].index < index) ++s;
        copy(d, a, piece, s);
        a = piece;
      }
    }
  }
  ledger_->work(written);
  if (right) {
    // Then the columns vacated are blanked: those at the range's start after a right shift, those
    // at its end after a left one.
    blank(from, from + n);
  } else {
    blank(to - n, to);
  }
  drop_blank_chunks(from, to);
}

// What the row held is released before it is emptied, keeping the ledger balanced. Capacities
// above the kept sizes are freed by assigning fresh vectors, so a row reused as a spare keeps only
// small buffers.
void Row::clear() {
  ledger_->release(chunks_.size() * sizeof(Chunk) + marks_.size() * sizeof(Mark));
  recent_ = nullptr;
  chunks_.clear();
  marks_.clear();
  if (chunks_.capacity() > KEPT_CHUNKS) chunks_ = {};
  if (marks_.capacity() > KEPT_MARKS) marks_ = {};
  if (tabs.capacity() > KEPT_MARKS) tabs = {};
  tabs.clear();
  wrapped = false;
}

void Row::add_mark(Mark mark) {
  ledger_->hold(sizeof(Mark));
  marks_.push_back(mark);
}

void Row::shift_marks(std::uint32_t at, std::int64_t shift) {
  ledger_->work(marks_.size());
  // The result is cast back to 32 bits, so a left shift must not take a mark below 0;
  // Terminal::shift_cells erases the marks that would go there before calling this.
  for (Mark& m : marks_) {
    if (m.col >= at) m.col = static_cast<std::uint32_t>(m.col + shift);
  }
}

}  // namespace orvane::screen
