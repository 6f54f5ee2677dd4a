#pragma once
// A terminal that keeps what a plain-text reading needs: which rows were
// soft-wrapped into the next, where a tab reached the screen, and the
// combining characters of every cell. Colours and other attributes are parsed
// and dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/row.h"

namespace orvane::screen {

inline constexpr std::size_t DEFAULT_SCROLLBACK = 10'000;

class Terminal {
 public:
  // Sizes of 0 count as 1. Without a ledger the grid takes what it is given.
  Terminal(std::uint32_t cols, std::uint32_t rows, std::size_t scrollback = DEFAULT_SCROLLBACK);
  // What the grid holds and does is counted in `ledger`, which outlives it;
  // once a limit there is passed, feeding does nothing more.
  Terminal(std::uint32_t cols, std::uint32_t rows, Ledger& ledger, std::size_t scrollback = DEFAULT_SCROLLBACK);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Bytes may be split anywhere, even inside a UTF-8 sequence.
  void feed(std::string_view bytes);

  // The grid from the oldest scrollback row (or the alternate screen alone
  // while it is active): each row up to its last non-blank cell, a wrapped
  // row whole and joined to the next, other rows ended by a line feed except
  // the last. A UTF-8 sequence cut off by the end of the input counts as
  // malformed.
  std::string text();
  // The text with its lines that hold nothing but white space trimmed from
  // both ends (inner ones and each line's own leading blanks stay); none
  // when that is longer than `limit` bytes.
  std::optional<std::string> trimmed_text(std::size_t limit);

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    Osc,
    Dcs,
    SosPmApc,
  };
  struct Cursor {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
  };
  struct Buffer {
    // A ring of rows starting at `top`, held in blocks of 64 that are made
    // when a row in them is first written; null rows, and rows of a block
    // not made, are blank. A fresh screen of any height costs a pointer per
    // block, so a burst of tiny segments in a vast window stays cheap.
    using Block = std::array<std::unique_ptr<Row>, 64>;
    std::vector<std::unique_ptr<Block>> blocks;
    // Bit p is set while row p holds a row, so work on a range of rows
    // skips the blank ones a word at a time: a screen announced 65535 rows
    // high costs what was written on it.
    std::vector<std::uint64_t> used;
    std::uint32_t top = 0;
    Cursor saved;

    Row* get(std::uint32_t p) const {
      const std::unique_ptr<Block>& block = blocks[p / 64];
      return block ? (*block)[p % 64].get() : nullptr;
    }
    std::unique_ptr<Row>& slot(std::uint32_t p) {
      std::unique_ptr<Block>& block = blocks[p / 64];
      if (!block) block = std::make_unique<Block>();
      return (*block)[p % 64];
    }
    void reserve(std::uint32_t rows) {
      blocks.resize((rows + 63) / 64);
      used.assign((rows + 63) / 64, 0);
    }
  };

  void consume(char32_t cp);
  void control(char32_t cp);
  void c1(char32_t cp);
  void escape_dispatch(char32_t final);
  void csi_dispatch(char32_t final);
  void set_mode(std::uint32_t mode, bool on);
  std::uint32_t param(std::size_t i, std::uint32_t fallback) const;

  void print(char32_t cp, std::uint32_t width);
  void repeat(char32_t cp, std::uint32_t width, std::uint32_t count);
  std::size_t print_ascii(std::string_view bytes, std::size_t i);
  void attach(char32_t mark);
  void tab();
  void index(bool wrapping = false);
  void reverse_index();
  void scroll_up(std::uint32_t top, std::uint32_t bottom, std::uint32_t n, bool to_history);
  void scroll_down(std::uint32_t top, std::uint32_t bottom, std::uint32_t n);
  void erase_in_row(std::uint32_t y, std::uint32_t from, std::uint32_t to);
  void erase_display(std::uint32_t mode);
  // ICH (right) and DCH at the cursor.
  void shift_cells(std::uint32_t n, bool right);
  void move_to(std::uint32_t row, std::uint32_t col);
  void switch_screen(bool alt);
  void clear_buffer(Buffer& buffer);
  void reset();

  Buffer& buffer() { return on_alt_ ? alt_ : main_; }
  std::uint32_t physical(const Buffer& b, std::uint32_t y) const {
    std::uint32_t i = b.top + y;
    return i >= rows_ ? i - rows_ : i;
  }
  Row& row(std::uint32_t y);
  Row* find_row(std::uint32_t y) {
    Buffer& b = buffer();
    return b.get(physical(b, y));
  }
  // The row in physical slot p, which is left blank.
  std::unique_ptr<Row> take(Buffer& b, std::uint32_t p);
  void put(Buffer& b, std::uint32_t p, std::unique_ptr<Row> r);
  // The screen rows in [from, to) that hold a row, in ascending order.
  std::vector<std::uint32_t> used_rows(const Buffer& b, std::uint32_t from, std::uint32_t to) const;
  void retire(std::unique_ptr<Row> row, bool to_history);
  // Cells [from, to) of a row are about to change: wide characters and tabs
  // that cross either edge, or start inside, turn into blanks, and the
  // combining characters inside are dropped.
  void prepare(Row& r, std::uint32_t from, std::uint32_t to);
  void split_at(Row& r, std::uint32_t col);
  void drop_tabs_from(Row& r, std::uint32_t col);
  void clear_cell(Row& r, std::uint32_t col);
  // Gives what a row reads as to `sink` (space, spaces, tab, code point).
  template <typename Sink>
  void read_row(const Row* r, Sink& sink) const;
  // The rows of the read-back, from the oldest history row; `count` of them.
  std::size_t read_rows() const { return (on_alt_ ? 0 : history_.size()) + rows_; }
  const Row* read_row_at(std::size_t i) {
    const std::size_t history = on_alt_ ? 0 : history_.size();
    return i < history ? history_[i].get() : find_row(static_cast<std::uint32_t>(i - history));
  }
  // Rows [from, to) of the read-back as text.
  void append_rows(std::string& out, std::size_t from, std::size_t to);
  void flush_carry();
  void start();

  std::unique_ptr<Ledger> own_ledger_;  // when none was given
  Ledger& ledger_;
  std::uint32_t cols_;
  std::uint32_t rows_;
  std::size_t scrollback_limit_;

  Buffer main_;
  Buffer alt_;
  bool on_alt_ = false;
  std::deque<std::unique_ptr<Row>> history_;
  std::vector<std::unique_ptr<Row>> spare_;

  Cursor cursor_;
  bool pending_wrap_ = false;  // the last column was written; the next character wraps first
  bool autowrap_ = true;
  std::uint32_t top_ = 0;
  std::uint32_t bottom_ = 0;
  std::vector<bool> tab_stops_;  // empty: a stop every 8 columns
  bool tab_stop(std::uint32_t col) const { return tab_stops_.empty() ? col % 8 == 0 : tab_stops_[col]; }
  void set_tab_stop(std::uint32_t col, bool on);
  char32_t last_printed_ = 0;
  std::uint32_t last_width_ = 1;

  State state_ = State::Ground;
  static constexpr std::size_t MAX_PARAMS = 16;
  std::array<std::uint32_t, MAX_PARAMS> params_{};
  std::size_t param_count_ = 0;
  char32_t prefix_ = 0;        // private marker of a control sequence
  char32_t intermediate_ = 0;  // its (first) intermediate byte
  std::string carry_;          // the start of a UTF-8 sequence cut by the end of a feed
};

}  // namespace orvane::screen
