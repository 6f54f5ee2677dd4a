#include "screen/row.h"

namespace orvane::screen {

namespace {

// A row given back for reuse keeps no more than this of what it grew.
constexpr std::size_t KEPT_CHUNKS = 16;
constexpr std::size_t KEPT_MARKS = 64;

}  // namespace

Row::~Row() { ledger_->release(chunks_.size() * sizeof(Chunk) + marks_.size() * sizeof(Mark)); }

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
  if (it == chunks_.end() || it->index != index) {
    ledger_->work(static_cast<std::uint64_t>(chunks_.end() - it));  // the chunks moved up
    ledger_->hold(sizeof(Chunk));
    it = chunks_.insert(it, Chunk{index, {}});
  }
  recent_ = &*it;
  return it->cells[col % CHUNK];
}

void Row::fill(std::uint32_t from, std::uint32_t to, Cell first, Cell second) {
  if (from >= to) return;
  recent_ = nullptr;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), from / CHUNK,
                             [](const Chunk& c, std::uint32_t i) { return c.index < i; });
  for (std::uint32_t index = from / CHUNK; index <= (to - 1) / CHUNK; ++index, ++it) {
    if (it == chunks_.end() || it->index != index) {
      ledger_->work(static_cast<std::uint64_t>(chunks_.end() - it));
      ledger_->hold(sizeof(Chunk));
      it = chunks_.insert(it, Chunk{index, {}});
    }
    const std::uint32_t base = index * CHUNK;
    const std::uint32_t end = std::min(to, base + CHUNK) - base;
    const std::uint32_t begin = std::max(from, base) - base;
    if (first == second) {
      std::fill(it->cells + begin, it->cells + end, first);
      continue;
    }
    for (std::uint32_t i = begin; i < end; ++i) it->cells[i] = ((base + i - from) & 1) != 0 ? second : first;
  }
}

void Row::blank(std::uint32_t from, std::uint32_t to) {
  if (from >= to) return;
  recent_ = nullptr;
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
  for (Mark& m : marks_) {
    if (m.col >= at) m.col = static_cast<std::uint32_t>(m.col + shift);
  }
}

}  // namespace orvane::screen
