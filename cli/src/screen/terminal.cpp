/*
 * Replays bytes through a terminal state machine onto a grid of chunked Rows and reads the grid
 * back as text. feed decodes UTF-8, keeping a sequence cut at the end of one call in carry_ for
 * the next, and hands each code point to consume. consume tracks escape, CSI and string states and
 * dispatches to print, control, escape_dispatch, csi_dispatch and set_mode. Each Buffer holds its
 * rows in slots found through physical(), with one bit per slot in `used`, so rows never written
 * cost nothing. A scroll of the whole screen turns the ring by moving b.top; rows scrolled off the
 * main screen's top go to history_. All costs go to one Ledger, and feed stops once it is spent.
 */
#include "screen/terminal.h"

#include <algorithm>
#include <bit>

#include "orvane_core/base/unicode.h"

namespace orvane::screen {

namespace unicode = orvane_core::base::unicode;

namespace {

// Each CSI parameter is clamped to this while its digits are read.
constexpr std::uint32_t MAX_PARAM = 65535;
constexpr std::size_t SPARE_ROWS = 32;

// How many bytes a UTF-8 sequence starting with `lead` takes (0: not a lead).
std::size_t sequence_length(unsigned char lead) {
  // 0xC0, 0xC1 and 0xF5 up never start UTF-8, so they give 0 here.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// An invalid decode that reached the end of the input with a well-formed
// prefix: more bytes may complete it.
bool cut_short(std::string_view bytes, std::size_t offset, const unicode::Decoded& d) {
  // A stray continuation byte at the end is not carried, since its announced length is 0.
  return !d.valid && offset + d.length == bytes.size() &&
         d.length < sequence_length(static_cast<unsigned char>(bytes[offset]));
}

// A space counts as blank too, so trailing spaces of a row that did not wrap are not read back.
bool is_blank(Cell c) { return c == BLANK || c == U' '; }

}  // namespace

// Owns an unbounded Ledger, for callers that set no limits.
Terminal::Terminal(std::uint32_t cols, std::uint32_t rows, std::size_t scrollback)
    : own_ledger_(std::make_unique<Ledger>()),
      ledger_(*own_ledger_),
      cols_(std::max<std::uint32_t>(cols, 1)),
      rows_(std::max<std::uint32_t>(rows, 1)),
      scrollback_limit_(scrollback) {
  start();
}

Terminal::Terminal(std::uint32_t cols, std::uint32_t rows, Ledger& ledger, std::size_t scrollback)
    : ledger_(ledger),
      cols_(std::max<std::uint32_t>(cols, 1)),
      rows_(std::max<std::uint32_t>(rows, 1)),
      scrollback_limit_(scrollback) {
  start();
}

// Only slots are reserved here; a row is made when it is first written (see row()). bottom_ starts
// on the last row, so the scroll region spans the screen.
void Terminal::start() {
  // Setting up and reading back a screen walks its blocks of rows, however
  // little was written.
  ledger_.work(rows_ / 64 + 1);
  main_.reserve(rows_);
  bottom_ = rows_ - 1;
}

// tab_stops_ stays empty until a stop is changed. The first change fills in the default stops
// every 8 columns, charged one step per column.
void Terminal::set_tab_stop(std::uint32_t col, bool on) {
  if (tab_stops_.empty()) {
    ledger_.work(cols_);
    tab_stops_.assign(cols_, false);
    for (std::uint32_t c = 0; c < cols_; c += 8) tab_stops_[c] = true;
  }
  tab_stops_[col] = on;
}

Terminal::~Terminal() = default;

// ---- input ---------------------------------------------------------------

void Terminal::feed(std::string_view bytes) {
  std::size_t i = 0;
  // Complete a sequence the previous feed cut off, one byte at a time.
  while (!carry_.empty() && i < bytes.size()) {
    carry_.push_back(bytes[i++]);
    const unicode::Decoded d = unicode::decode(carry_, 0);
    if (cut_short(carry_, 0, d)) continue;
    // Either it completed, or the byte just added broke it and is read again.
    if (d.length < carry_.size()) --i;
    carry_.clear();
    consume(d.code_point);
  }
  const std::size_t n = bytes.size();
  // Once the ledger is spent, the remaining bytes are dropped unread.
  while (i < n && !ledger_.spent()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      // Printable ASCII in the ground state takes the fast path, which may consume a whole run at
      // once.
      if (state_ == State::Ground && b >= 0x20 && b < 0x7F) {
        i = print_ascii(bytes, i);
        continue;
      }
      consume(b);
      ++i;
      continue;
    }
    const unicode::Decoded d = unicode::decode(bytes, i);
    if (cut_short(bytes, i, d)) {
      // The cut tail is at most three bytes; the next feed completes it, or flush_carry turns it
      // into U+FFFD.
      carry_.assign(bytes.substr(i));
      break;
    }
    consume(d.code_point);
    i += d.length;
  }
}

void Terminal::consume(char32_t cp) {
  // Transitions that apply in every state.
  if (cp == 0x18 || cp == 0x1A) {
    state_ = State::Ground;
    return;
  }
  if (cp == 0x1B) {
    state_ = State::Escape;
    intermediate_ = 0;
    return;
  }
  if (cp >= 0x80 && cp < 0xA0) {
    c1(cp);
    return;
  }
  switch (state_) {
    case State::Osc:
    case State::Dcs:
    case State::SosPmApc:
      // Strings are consumed whole and never stored.
      if (cp == 0x07) state_ = State::Ground;
      return;
    default: break;
  }
  // C0 controls act even in the middle of an escape or CSI sequence, and leave its state as it
  // was.
  if (cp < 0x20) {
    control(cp);
    return;
  }
  if (cp == 0x7F) return;

  switch (state_) {
    case State::Ground: {
      // A code point of width 0 joins the previous cell as a mark.
      const auto width = static_cast<std::uint32_t>(unicode::code_point_width(cp));
      if (width == 0) {
        attach(cp);
      } else {
        print(cp, width);
      }
      return;
    }
    case State::Escape:
      // A byte from 0x20 to 0x2F is an intermediate; EscapeIntermediate ignores the rest until a
      // final.
      if (cp < 0x30) {
        intermediate_ = cp;
        state_ = State::EscapeIntermediate;
      } else if (cp == U'[') {
        state_ = State::CsiEntry;
        param_count_ = 0;
        params_.fill(0);
        prefix_ = 0;
        intermediate_ = 0;
      } else if (cp == U']') {
        state_ = State::Osc;
      } else if (cp == U'P') {
        state_ = State::Dcs;
      } else if (cp == U'X' || cp == U'^' || cp == U'_') {
        state_ = State::SosPmApc;
      } else {
        state_ = State::Ground;
        // A code point beyond ASCII just ends the escape.
        if (cp < 0x7F) escape_dispatch(cp);
      }
      return;
    case State::EscapeIntermediate:
      // Character set designations and the like: nothing shows.
      if (cp >= 0x30) state_ = State::Ground;
      return;
    case State::CsiEntry:
    case State::CsiParam:
    case State::CsiIntermediate:
    case State::CsiIgnore: break;
    default: return;
  }

  // Control sequences.
  if (cp >= 0x40 && cp <= 0x7E) {
    const bool ignore = state_ == State::CsiIgnore;
    state_ = State::Ground;
    if (!ignore) csi_dispatch(cp);
    return;
  }
  if (state_ == State::CsiIgnore) return;
  if (cp >= 0x20 && cp <= 0x2F) {
    if (intermediate_ == 0) intermediate_ = cp;
    state_ = State::CsiIntermediate;
    return;
  }
  // A parameter byte after an intermediate, or any byte above 0x3F that is not a final, leaves the
  // rest of the sequence ignored.
  if (state_ == State::CsiIntermediate || cp > 0x3F) {
    state_ = State::CsiIgnore;
    return;
  }
  if (cp >= U'0' && cp <= U'9') {
    if (param_count_ == 0) param_count_ = 1;
    // Digits past MAX_PARAMS parameters are read but dropped, and param() gives the fallback for
    // them.
    if (param_count_ <= MAX_PARAMS) {
      std::uint32_t& p = params_[param_count_ - 1];
      // p never passes 65535, so p * 10 + 9 stays within 32 bits; e.g. "99999" ends at 65535.
      p = std::min(p * 10 + static_cast<std::uint32_t>(cp - U'0'), MAX_PARAM);
    }
    state_ = State::CsiParam;
  } else if (cp == U';') {
    if (param_count_ == 0) param_count_ = 1;
    if (param_count_ <= MAX_PARAMS) ++param_count_;
    state_ = State::CsiParam;
  } else if (cp == U':') {
    // Sub-parameters only ever qualify attributes, which are dropped.
    state_ = State::CsiIgnore;
  } else if (state_ == State::CsiEntry) {
    // Only the first byte may be a private marker; one that comes later makes the sequence
    // ignored.
    prefix_ = cp;  // < = > ?
    state_ = State::CsiParam;
  } else {
    state_ = State::CsiIgnore;
  }
}

// An 8-bit C1 code does what its ESC form does. 0x9B starts a CSI from the same cleared state as
// ESC [.
void Terminal::c1(char32_t cp) {
  state_ = State::Ground;
  switch (cp) {
    case 0x84: index(); break;
    case 0x85:
      cursor_.col = 0;
      index();
      break;
    case 0x88: set_tab_stop(cursor_.col, true); break;
    case 0x8D: reverse_index(); break;
    case 0x90: state_ = State::Dcs; break;
    case 0x98:
    case 0x9E:
    case 0x9F: state_ = State::SosPmApc; break;
    case 0x9B:
      state_ = State::CsiEntry;
      param_count_ = 0;
      params_.fill(0);
      prefix_ = 0;
      intermediate_ = 0;
      break;
    case 0x9D: state_ = State::Osc; break;
    default: break;
  }
}

void Terminal::control(char32_t cp) {
  switch (cp) {
    case 0x08:  // BS; from a pending wrap it leaves the last column
      pending_wrap_ = false;
      if (cursor_.col > 0) --cursor_.col;
      break;
    case 0x09: tab(); break;
    case 0x0A:
    case 0x0B:
    // LF, VT and FF all move down one row, scrolling at the bottom margin, and leave the column as
    // it is.
    case 0x0C: index(); break;
    case 0x0D:
      cursor_.col = 0;
      pending_wrap_ = false;
      break;
    default: break;  // BEL and the rest show nothing
  }
}

void Terminal::escape_dispatch(char32_t final) {
  // A sequence with an intermediate, such as a character set designation, shows nothing.
  if (intermediate_ != 0) return;
  switch (final) {
    case U'D': index(); break;
    case U'E':
      cursor_.col = 0;
      index();
      break;
    case U'M': reverse_index(); break;
    case U'H': set_tab_stop(cursor_.col, true); break;
    case U'7': buffer().saved = cursor_; break;
    case U'8': move_to(buffer().saved.row, buffer().saved.col); break;
    case U'c': reset(); break;
    default: break;
  }
}

// 0 and a missing parameter both give the fallback, so CSI 0 A moves up one row, as CSI A does.
std::uint32_t Terminal::param(std::size_t i, std::uint32_t fallback) const {
  const std::uint32_t v = i < param_count_ && i < MAX_PARAMS ? params_[i] : 0;
  return v == 0 ? fallback : v;
}

void Terminal::csi_dispatch(char32_t final) {
  // Only modes set and reset under '?' are acted on. With no parameters, set_mode gets params_[0],
  // which is 0 and matches no mode.
  if (prefix_ == U'?') {
    if ((final == U'h' || final == U'l') && intermediate_ == 0) {
      const std::size_t count = std::max<std::size_t>(std::min(param_count_, MAX_PARAMS), 1);
      for (std::size_t i = 0; i < count; ++i) set_mode(params_[i], final == U'h');
    }
    return;
  }
  if (prefix_ != 0 || intermediate_ != 0) return;
  const std::uint32_t n = param(0, 1);
  Cursor& c = cursor_;
  switch (final) {
    case U'A': {
      // Up stops at the top margin when the cursor starts at or below it, else at row 0; e.g. top_
      // 5, row 7, n 10 lands on row 5.
      const std::uint32_t limit = c.row >= top_ ? top_ : 0;
      move_to(c.row >= limit + n ? c.row - n : limit, c.col);
      break;
    }
    case U'B':
    case U'e': {
      const std::uint32_t limit = c.row <= bottom_ ? bottom_ : rows_ - 1;
      move_to(std::min(c.row + n, limit), c.col);
      break;
    }
    case U'C':
    case U'a': move_to(c.row, c.col + n); break;
    case U'D': move_to(c.row, c.col >= n ? c.col - n : 0); break;
    case U'E': {
      const std::uint32_t limit = c.row <= bottom_ ? bottom_ : rows_ - 1;
      move_to(std::min(c.row + n, limit), 0);
      break;
    }
    case U'F': {
      const std::uint32_t limit = c.row >= top_ ? top_ : 0;
      move_to(c.row >= limit + n ? c.row - n : limit, 0);
      break;
    }
    case U'G':
    // n - 1 cannot wrap, since param never returns 0 with a fallback of 1.
    case U'`': move_to(c.row, n - 1); break;
    case U'H':
    case U'f': move_to(param(0, 1) - 1, param(1, 1) - 1); break;
    case U'd': move_to(n - 1, c.col); break;
    case U'I': {
      const std::uint32_t from = c.col;
      // The cursor stops at the last column; each column stepped over costs one step.
      for (std::uint32_t i = 0; i < n && c.col < cols_ - 1; ++i) {
        do ++c.col;
        while (c.col < cols_ - 1 && !tab_stop(c.col));
      }
      ledger_.work(c.col - from);
      pending_wrap_ = false;
      break;
    }
    case U'Z': {
      const std::uint32_t from = c.col;
      for (std::uint32_t i = 0; i < n && c.col > 0; ++i) {
        do --c.col;
        while (c.col > 0 && !tab_stop(c.col));
      }
      ledger_.work(from - c.col);
      pending_wrap_ = false;
      break;
    }
    case U'J': erase_display(param(0, 0)); break;
    case U'K': {
      const std::uint32_t mode = param(0, 0);
      if (mode == 0) erase_in_row(c.row, c.col, cols_);
      if (mode == 1) erase_in_row(c.row, 0, c.col + 1);
      if (mode == 2) erase_in_row(c.row, 0, cols_);
      break;
    }
    // min keeps the erase inside the row, however large n is.
    case U'X': erase_in_row(c.row, c.col, c.col + std::min(n, cols_ - c.col)); break;
    case U'@': shift_cells(n, true); break;
    case U'P': shift_cells(n, false); break;
    case U'L':
      // Inserting or deleting lines acts only with the cursor inside the scroll region, and leaves
      // it in column 0.
      if (c.row >= top_ && c.row <= bottom_) {
        scroll_down(c.row, bottom_, n);
        move_to(c.row, 0);
      }
      break;
    case U'M':
      if (c.row >= top_ && c.row <= bottom_) {
        // Deleted lines are not kept in history.
        scroll_up(c.row, bottom_, n, false);
        move_to(c.row, 0);
      }
      break;
    // Lines go to history only when the region starts at row 0 of the main screen (see scroll_up).
    case U'S': scroll_up(top_, bottom_, n, true); break;
    case U'T': scroll_down(top_, bottom_, n); break;
    case U'b':
      if (last_printed_ != 0) {
        // Without autowrap, repeats past a row's width only rewrite its last cell.
        const std::uint32_t count = autowrap_ ? n : std::min(n, cols_);
        // Charged before the repeat, so a count past the work budget spends the ledger and
        // repeat's loop fills nothing.
        ledger_.work(count);
        repeat(last_printed_, last_width_, count);
      }
      break;
    case U'g': {
      const std::uint32_t mode = param(0, 0);
      if (mode == 0) set_tab_stop(c.col, false);
      // set_tab_stop fills in the default table first, so it can then be cleared whole; a tab then
      // runs to the last column.
      if (mode == 3) {
        set_tab_stop(0, false);
        std::fill(tab_stops_.begin(), tab_stops_.end(), false);
      }
      break;
    }
    case U'r': {
      // A region needs at least two rows, so CSI 5;5r is ignored. The bottom is clamped to the
      // screen, and the cursor goes home, not to the region's top.
      const std::uint32_t top = param(0, 1);
      const std::uint32_t bottom = std::min(param(1, rows_), rows_);
      if (top < bottom) {
        top_ = top - 1;
        bottom_ = bottom - 1;
        move_to(0, 0);
      }
      break;
    }
    case U's': buffer().saved = cursor_; break;
    case U'u': move_to(buffer().saved.row, buffer().saved.col); break;
    default: break;  // attributes, reports and the rest show nothing
  }
}

// 7 is autowrap. 47, 1047 and 1049 switch screens: 1047 clears the alternate screen on leaving it,
// and 1049 clears it on entering and keeps the main cursor. 1048 saves or restores the cursor
// alone.
void Terminal::set_mode(std::uint32_t mode, bool on) {
  switch (mode) {
    case 7:
      autowrap_ = on;
      if (!on) pending_wrap_ = false;
      break;
    case 47: switch_screen(on); break;
    case 1047:
      if (!on && on_alt_) clear_buffer(alt_);
      switch_screen(on);
      break;
    case 1048:
      if (on) {
        buffer().saved = cursor_;
      } else {
        move_to(buffer().saved.row, buffer().saved.col);
      }
      break;
    case 1049:
      if (on) {
        // A repeated enter does nothing, so it cannot overwrite the main cursor saved by the
        // first.
        if (on_alt_) break;
        main_.saved = cursor_;
        switch_screen(true);
        clear_buffer(alt_);
      } else {
        if (!on_alt_) break;
        switch_screen(false);
        move_to(main_.saved.row, main_.saved.col);
      }
      break;
    default: break;
  }
}

// ---- grid ----------------------------------------------------------------

Row& Terminal::row(std::uint32_t y) {
  Buffer& b = buffer();
  const std::uint32_t p = physical(b, y);
  std::unique_ptr<Row>& s = b.slot(p);
  if (!s) {
    if (!spare_.empty()) {
      s = std::move(spare_.back());
      spare_.pop_back();
    } else {
      s = std::make_unique<Row>(ledger_);
    }
    b.used[p / 64] |= std::uint64_t{1} << (p % 64);
  }
  return *s;
}

std::unique_ptr<Row> Terminal::take(Buffer& b, std::uint32_t p) {
  // The bit is cleared before the slot is checked, so no used bit outlives its row.
  b.used[p / 64] &= ~(std::uint64_t{1} << (p % 64));
  if (!b.get(p)) return nullptr;
  return std::move(b.slot(p));
}

void Terminal::put(Buffer& b, std::uint32_t p, std::unique_ptr<Row> r) {
  if (r) {
    b.used[p / 64] |= std::uint64_t{1} << (p % 64);
    b.slot(p) = std::move(r);
  } else if (b.get(p)) {
    b.slot(p).reset();
  }
}

// Scans the used bits a word at a time, skipping 64 empty slots per step, and charges per word and
// per row found. A range that wraps past the ring's end is scanned in two parts; e.g. rows_ 100,
// start 90, count 20: slots [90, 100), then [0, 10).
std::vector<std::uint32_t> Terminal::used_rows(const Buffer& b, std::uint32_t from, std::uint32_t to) const {
  std::vector<std::uint32_t> out;
  if (from >= to) return out;
  // Physical slots [p, end) hold the screen rows from `y` on.
  auto scan = [&](std::uint32_t p, std::uint32_t end, std::uint32_t y) {
    const std::uint32_t first = p;
    while (p < end) {
      const std::uint64_t word = b.used[p / 64] >> (p % 64);
      if (word == 0) {
        p = (p / 64 + 1) * 64;
        continue;
      }
      // The word was shifted so that bit 0 is slot p; countr_zero finds the next used slot in it.
      p += static_cast<std::uint32_t>(std::countr_zero(word));
      if (p >= end) break;
      out.push_back(y + (p - first));
      ++p;
    }
  };
  const std::uint32_t start = physical(b, from);
  const std::uint32_t count = to - from;
  ledger_.work(count / 64 + 2);
  if (start + count <= rows_) {
    scan(start, start + count, from);
  } else {
    scan(start, rows_, from);
    scan(0, start + count - rows_, from + (rows_ - start));
  }
  ledger_.work(out.size());
  return out;
}

// Pushing first and then popping the oldest keeps history_ at most scrollback_limit_ rows. A null
// row stands for a blank line: history keeps it, but it never becomes a spare. Other rows not kept
// are cleared and reused while fewer than SPARE_ROWS spares are held, else freed.
void Terminal::retire(std::unique_ptr<Row> r, bool to_history) {
  if (to_history) {
    history_.push_back(std::move(r));
    if (history_.size() <= scrollback_limit_) return;
    r = std::move(history_.front());
    history_.pop_front();
  }
  if (r && spare_.size() < SPARE_ROWS) {
    r->clear();
    spare_.push_back(std::move(r));
  }
}

// A cell's marks and tab entry go with it, so marks_ and tabs list only live cells.
void Terminal::clear_cell(Row& r, std::uint32_t col) {
  Cell& c = r.at(col);
  if (c & MARKED) {
    r.erase_marks_if([col](const Mark& m) { return m.col == col; });
  }
  if (c & TAB) {
    ledger_.work(r.tabs.size());
    std::erase(r.tabs, col);
  }
  c = BLANK;
}

// Used before cells from col on are overwritten: a wide character cut in two is cleared whole, and
// so is a tab whose span crosses col. E.g. a tab at 8 spanning 8 cells is cleared by split_at(r,
// 12).
void Terminal::split_at(Row& r, std::uint32_t col) {
  if (col == 0 || col >= cols_) return;
  if (r.get(col) & SPACER) {
    clear_cell(r, col - 1);
    clear_cell(r, col);
  }
  ledger_.work(r.tabs.size());
  for (std::size_t i = 0; i < r.tabs.size(); ++i) {
    const std::uint32_t start = r.tabs[i];
    if (start < col && start + (r.get(start) & CODE_POINT) > col) {
      clear_cell(r, start);
      break;  // spans never overlap
    }
  }
}

// Clears what the range [from, to) would cut: the pieces at both edges, every tab starting inside,
// and every mark inside.
void Terminal::prepare(Row& r, std::uint32_t from, std::uint32_t to) {
  split_at(r, from);
  split_at(r, to);
  if (!r.tabs.empty()) {
    ledger_.work(r.tabs.size());
    std::vector<std::uint32_t> inside;
    for (std::uint32_t start : r.tabs) {
      if (start >= from && start < to) inside.push_back(start);
    }
    for (std::uint32_t start : inside) clear_cell(r, start);
  }
  if (!r.marks().empty()) {
    r.erase_marks_if([&](const Mark& m) { return m.col >= from && m.col < to; });
  }
}

void Terminal::print(char32_t cp, std::uint32_t width) {
  if (pending_wrap_) {
    pending_wrap_ = false;
    if (autowrap_) index(true);
  }
  // A wide character never starts in the last column: it wraps first, or without autowrap is drawn
  // one column earlier.
  if (width == 2) {
    if (cols_ < 2) {
      width = 1;  // cannot fit anywhere; keep the character rather than lose it
    } else if (cursor_.col == cols_ - 1) {
      if (autowrap_) {
        index(true);
      } else {
        cursor_.col = cols_ - 2;
      }
    }
  }
  Row& r = row(cursor_.row);
  Cell& cell = r.at(cursor_.col);
  // A narrow character over a plain cell, in a row with no tabs, needs no splitting.
  if (width == 1 && !(cell & SPECIAL) && r.tabs.empty()) {
    cell = cp;
  } else {
    prepare(r, cursor_.col, cursor_.col + width);
    if (width == 2) {
      r.at(cursor_.col) = cp | WIDE;
      r.at(cursor_.col + 1) = SPACER;
    } else {
      r.at(cursor_.col) = cp;
    }
  }
  last_printed_ = cp;
  last_width_ = width;
  // The cursor stays on the last column with pending_wrap_ set, so the line wraps only if another
  // character follows; e.g. cols_ 80 and a character at 79 leave it at 79.
  if (cursor_.col + width >= cols_) {
    cursor_.col = cols_ - 1;
    pending_wrap_ = true;
  } else {
    cursor_.col += width;
  }
}

void Terminal::repeat(char32_t cp, std::uint32_t width, std::uint32_t count) {
  // What printing the character `count` times does, a row's stretch at a
  // time; the cases follow print's.
  if (width == 2 && cols_ < 2) width = 1;
  const Cell first = width == 2 ? cp | WIDE : cp;
  const Cell second = width == 2 ? SPACER : cp;
  while (count > 0 && !ledger_.spent()) {
    if (pending_wrap_) {
      pending_wrap_ = false;
      if (autowrap_) {
        index(true);
      } else {
        count = 1;  // every one left lands where this one does
      }
    }
    if (width == 2 && cursor_.col == cols_ - 1) {
      if (autowrap_) {
        index(true);
      } else {
        cursor_.col = cols_ - 2;
      }
    }
    // After the steps above k is at least 1, so the loop always progresses. E.g. cols_ 80, col 75,
    // width 2: k 2 fills 75 to 78 and leaves the cursor at 79, where the next pass wraps first.
    const std::uint32_t k = std::min(count, (cols_ - cursor_.col) / width);
    const std::uint32_t span = k * width;
    Row& r = row(cursor_.row);
    prepare(r, cursor_.col, cursor_.col + span);
    r.fill(cursor_.col, cursor_.col + span, first, second);
    count -= k;
    if (cursor_.col + span >= cols_) {
      cursor_.col = cols_ - 1;
      pending_wrap_ = true;
    } else {
      cursor_.col += span;
    }
  }
}

// The inner loop stops one column short of the row's end, so that the last column goes through
// print, which sets the pending wrap. A cell with a flag, or a row with tabs, sends a byte through
// print too.
std::size_t Terminal::print_ascii(std::string_view bytes, std::size_t i) {
  // Runs of printable ASCII are the bulk of any output: they go straight into
  // the cells while nothing special lies under them and the row has room.
  auto printable = [&](std::size_t at) {
    return at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0x20 &&
           static_cast<unsigned char>(bytes[at]) < 0x7F;
  };
  while (printable(i)) {
    if (!pending_wrap_) {
      Row& r = row(cursor_.row);
      if (r.tabs.empty()) {
        while (cursor_.col + 1 < cols_ && printable(i)) {
          Cell& cell = r.at(cursor_.col);
          if (cell & SPECIAL) break;
          cell = static_cast<unsigned char>(bytes[i++]);
          ++cursor_.col;
          last_printed_ = cell;
          last_width_ = 1;
        }
        if (!printable(i)) break;
      }
    }
    print(static_cast<unsigned char>(bytes[i++]), 1);
  }
  return i;
}

// With a pending wrap the cursor still sits on the character just printed, so that cell takes the
// mark; on a SPACER the mark moves to the wide character's first half. A tab cell turns blank
// before it is marked.
void Terminal::attach(char32_t mark) {
  std::uint32_t col;
  if (pending_wrap_) {
    col = cursor_.col;
  } else if (cursor_.col > 0) {
    col = cursor_.col - 1;
  } else {
    // Nothing before it on this row: it stands in a cell of its own.
    print(mark, 1);
    return;
  }
  Row& r = row(cursor_.row);
  if ((r.get(col) & SPACER) && col > 0) --col;
  Cell& cell = r.at(col);
  if (cell & TAB) {
    ledger_.work(r.tabs.size());
    std::erase(r.tabs, col);
    cell = BLANK;
  }
  cell |= MARKED;
  r.add_mark({col, mark});
}

void Terminal::tab() {
  pending_wrap_ = false;
  const std::uint32_t from = cursor_.col;
  // At the last column a tab does nothing.
  if (from >= cols_ - 1) return;
  std::uint32_t to = from + 1;
  while (to < cols_ - 1 && !tab_stop(to)) ++to;
  cursor_.col = to;
  // The tab is kept only where it moved over untouched cells; elsewhere the
  // cells it passed still show what they held.
  Row& r = row(cursor_.row);
  ledger_.work(to - from + r.tabs.size());
  for (std::uint32_t start : r.tabs) {
    // A span that overlaps an existing tab is not recorded again.
    if (start < to && start + (r.get(start) & CODE_POINT) > from) return;
  }
  bool untouched = true;
  r.each(from, to, [&](std::uint32_t, Cell c) {
    if (c != BLANK) untouched = false;
  });
  if (!untouched) return;
  // The span goes in the code point bits; e.g. from 3 to 8 stores 5, which read_row uses to skip
  // the cells the tab covers.
  r.at(from) = TAB | (to - from);
  r.tabs.push_back(from);
}

// Wrapping marks the row as continued, so read-back joins it with the next. Below the scroll
// region, on the last row, the cursor stays where it is.
void Terminal::index(bool wrapping) {
  if (wrapping) {
    row(cursor_.row).wrapped = true;
    cursor_.col = 0;
  } else {
    pending_wrap_ = false;
  }
  if (cursor_.row == bottom_) {
    scroll_up(top_, bottom_, 1, true);
  } else if (cursor_.row < rows_ - 1) {
    ++cursor_.row;
  }
}

void Terminal::reverse_index() {
  pending_wrap_ = false;
  if (cursor_.row == top_) {
    scroll_down(top_, bottom_, 1);
  } else if (cursor_.row > 0) {
    --cursor_.row;
  }
}

// A whole-screen scroll turns the ring one slot per line, whatever the height, and the slot just
// emptied becomes the new bottom row. A region scroll moves only the rows that exist, as used_rows
// finds them.
void Terminal::scroll_up(std::uint32_t top, std::uint32_t bottom, std::uint32_t n, bool to_history) {
  n = std::min(n, bottom - top + 1);
  // Only lines leaving the top of the main screen are kept for history.
  const bool keep = to_history && top == 0 && !on_alt_;
  Buffer& b = buffer();
  ledger_.work(n);
  if (top == 0 && bottom == rows_ - 1) {
    for (std::uint32_t i = 0; i < n; ++i) {
      retire(take(b, b.top), keep);
      b.top = b.top + 1 == rows_ ? 0 : b.top + 1;
    }
    return;
  }
  if (keep) {
    // Blank lines go into the history too.
    for (std::uint32_t y = top; y < top + n; ++y) retire(take(b, physical(b, y)), true);
  } else {
    for (std::uint32_t y : used_rows(b, top, top + n)) retire(take(b, physical(b, y)), false);
  }
  // Upwards in order: each destination was emptied before.
  for (std::uint32_t y : used_rows(b, top + n, bottom + 1)) put(b, physical(b, y - n), take(b, physical(b, y)));
}

// Rows pushed past the bottom are dropped, never kept. The rest move down from the lowest one, so
// each destination is already empty.
void Terminal::scroll_down(std::uint32_t top, std::uint32_t bottom, std::uint32_t n) {
  n = std::min(n, bottom - top + 1);
  Buffer& b = buffer();
  ledger_.work(n);
  if (top == 0 && bottom == rows_ - 1) {
    // Turning the ring costs the same on a screen of any height.
    for (std::uint32_t i = 0; i < n; ++i) {
      b.top = b.top == 0 ? rows_ - 1 : b.top - 1;
      retire(take(b, b.top), false);
    }
    return;
  }
  for (std::uint32_t y : used_rows(b, bottom + 1 - n, bottom + 1)) retire(take(b, physical(b, y)), false);
  const std::vector<std::uint32_t> moving = used_rows(b, top, bottom + 1 - n);
  for (auto it = moving.rbegin(); it != moving.rend(); ++it) put(b, physical(b, *it + n), take(b, physical(b, *it)));
}

// A row never made is blank already. Erasing to the row's end also ends a wrap, so the line no
// longer joins the next.
void Terminal::erase_in_row(std::uint32_t y, std::uint32_t from, std::uint32_t to) {
  pending_wrap_ = false;
  Row* r = find_row(y);
  if (!r) return;
  prepare(*r, from, to);
  r->blank(from, to);
  if (to >= cols_) r->wrapped = false;
}

// Mode 3 empties history only, its rows going to spares. Modes 0 and 1 drop whole rows below or
// above the cursor instead of blanking them.
void Terminal::erase_display(std::uint32_t mode) {
  if (mode == 3) {
    ledger_.work(history_.size());
    for (auto& r : history_) retire(std::move(r), false);
    history_.clear();
    return;
  }
  if (mode == 0) {
    erase_in_row(cursor_.row, cursor_.col, cols_);
    Buffer& b = buffer();
    for (std::uint32_t y : used_rows(b, cursor_.row + 1, rows_)) retire(take(b, physical(b, y)), false);
  } else if (mode == 1) {
    Buffer& b = buffer();
    for (std::uint32_t y : used_rows(b, 0, cursor_.row)) retire(take(b, physical(b, y)), false);
    erase_in_row(cursor_.row, 0, cursor_.col + 1);
  } else if (mode == 2) {
    pending_wrap_ = false;
    clear_buffer(buffer());
  }
}

void Terminal::drop_tabs_from(Row& r, std::uint32_t col) {
  split_at(r, col);
  ledger_.work(r.tabs.size());
  std::vector<std::uint32_t> moved;
  for (std::uint32_t start : r.tabs) {
    if (start >= col) moved.push_back(start);
  }
  // A tab shifted off its stop would no longer show the width it had.
  for (std::uint32_t start : moved) clear_cell(r, start);
}

// Row::shift knows nothing of tabs or marks, so they are handled first: tabs from the cursor on
// are dropped, marks that would leave the moved range are erased, and the rest move with the
// cells. E.g. cols_ 10, at 2, n 3, right: [2, 7) moves to [5, 10) and [7, 10) is lost.
void Terminal::shift_cells(std::uint32_t n, bool right) {
  pending_wrap_ = false;
  Row* r = find_row(cursor_.row);
  if (!r) return;
  const std::uint32_t at = cursor_.col;
  n = std::min(n, cols_ - at);
  // Cells [from, to) move n columns; the others from `at` on are lost.
  const std::uint32_t from = right ? at : at + n;
  const std::uint32_t to = right ? cols_ - n : cols_;
  drop_tabs_from(*r, at);
  // The far edge of what moves is split too, so a wide character cut there is cleared.
  split_at(*r, right ? to : from);
  r->erase_marks_if([&](const Mark& m) { return m.col >= at && (m.col < from || m.col >= to); });
  r->shift_marks(at, right ? std::int64_t{n} : -std::int64_t{n});
  r->shift(at, cols_, n, right);
}

void Terminal::move_to(std::uint32_t row, std::uint32_t col) {
  cursor_.row = std::min(row, rows_ - 1);
  cursor_.col = std::min(col, cols_ - 1);
  pending_wrap_ = false;
}

void Terminal::switch_screen(bool alt) {
  // Most output never leaves the main screen.
  if (alt && alt_.blocks.empty()) {
    ledger_.work(rows_ / 64 + 1);
    alt_.reserve(rows_);
  }
  on_alt_ = alt;
}

// Takes each used slot, lowest first; take clears its bit, so the inner loop ends once the word is
// empty.
void Terminal::clear_buffer(Buffer& b) {
  ledger_.work(b.used.size());
  for (std::size_t w = 0; w < b.used.size(); ++w) {
    while (b.used[w] != 0) {
      const auto p = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(b.used[w])));
      retire(take(b, p), false);
    }
  }
}

// History is kept. Tab stops go back to the defaults by emptying the table.
void Terminal::reset() {
  clear_buffer(main_);
  clear_buffer(alt_);
  main_.saved = alt_.saved = Cursor{};
  on_alt_ = false;
  cursor_ = Cursor{};
  pending_wrap_ = false;
  autowrap_ = true;
  top_ = 0;
  bottom_ = rows_ - 1;
  tab_stops_.clear();
  last_printed_ = 0;
}

// ---- read-back -----------------------------------------------------------

namespace {

// Read-back into text.
bool is_white_space(char32_t cp) {
  return cp < 0x80 ? cp == ' ' || (cp >= '\t' && cp <= '\r') : unicode::is_white_space(cp);
}

// Read-back into text, noting whether it holds anything but white space.
struct TextSink {
  std::string& out;
  bool blank = true;
  void spaces(std::uint32_t n) { out.append(n, ' '); }
  void tab() { out.push_back('\t'); }
  void code_point(char32_t cp) {
    unicode::append_utf8(out, cp);
    if (blank && !is_white_space(cp)) blank = false;
  }
};

// Read-back that only notes whether it holds anything but white space.
struct MeasureSink {
  bool blank = true;
  void spaces(std::uint32_t) {}
  void tab() {}
  void code_point(char32_t cp) {
    if (blank && !is_white_space(cp)) blank = false;
  }
};

}  // namespace

// A wrapped row is read to its full width, so the spaces at its end survive the join; any other
// row is read up to its last cell that is neither blank nor a space. Cells never written come out
// as spaces.
template <typename Sink>
void Terminal::read_row(const Row* r, Sink& sink) const {
  if (!r) return;
  std::uint32_t end = 0;  // one past the last cell read
  if (r->wrapped) {
    end = cols_;
  } else {
    r->each(0, cols_, [&](std::uint32_t col, Cell c) {
      if (!is_blank(c)) end = col + 1;
    });
  }
  // Combining characters in column order, each cell's in the order they came.
  std::vector<Mark> marks;
  if (!r->marks().empty()) {
    marks = r->marks();
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.col < b.col; });
  }
  auto mark = marks.begin();
  std::uint32_t next = 0;  // cells before it are read
  auto emit = [&](std::uint32_t col, Cell c) {
    sink.spaces(col - next);  // cells never written
    next = col + 1;
    if (c & TAB) {
      sink.tab();
      next = col + (c & CODE_POINT);  // the cells it moved over give nothing
      return;
    }
    if (c & SPACER) return;
    const char32_t cp = c & CODE_POINT;
    // A BLANK cell inside the read range prints as a space.
    sink.code_point(cp == 0 ? U' ' : cp);
    if (c & MARKED) {
      while (mark != marks.end() && mark->col < col) ++mark;
      for (; mark != marks.end() && mark->col == col; ++mark) sink.code_point(mark->code_point);
    }
  };
  r->each(0, end, [&](std::uint32_t col, Cell c) {
    // A column below next is one a tab covered, and is skipped.
    if (col >= next) emit(col, c);
  });
  if (next < end) sink.spaces(end - next);
}

// A sequence still cut short at read-back shows once, as U+FFFD.
void Terminal::flush_carry() {
  if (!carry_.empty()) {
    carry_.clear();
    consume(unicode::REPLACEMENT);
  }
}

void Terminal::append_rows(std::string& out, std::size_t from, std::size_t to) {
  TextSink sink{out};
  const Row* previous = nullptr;
  for (std::size_t i = from; i < to; ++i) {
    const Row* r = read_row_at(i);
    // A line feed separates rows, except after a wrapped row, whose line goes on.
    if (i != from && !(previous && previous->wrapped)) out.push_back('\n');
    read_row(r, sink);
    previous = r;
  }
}

std::string Terminal::text() {
  flush_carry();
  std::string out;
  append_rows(out, 0, read_rows());
  return out;
}

// History is left out on the alternate screen. present lists the rows that exist: non-null history
// rows, then screen rows numbered after the history, so the walk jumps over rows never made.
std::optional<std::string> Terminal::trimmed_text(std::size_t limit) {
  flush_carry();
  const std::size_t history = on_alt_ ? 0 : history_.size();
  const std::size_t count = history + rows_;
  std::vector<std::size_t> present;  // rows that are not blank, in order
  for (std::size_t i = 0; i < history; ++i) {
    if (history_[i]) present.push_back(i);
  }
  // Each history row costs a step, blank or not.
  ledger_.work(history);
  for (std::uint32_t y : used_rows(buffer(), 0, rows_)) present.push_back(history + y);

  // One pass: lines before the first that holds something are dropped as
  // they end, lines after the last one are cut at the end. Past the limit
  // within blank lines only whether more text follows matters, so they are
  // measured, not written: more text fails.
  std::string out;
  TextSink text{out};
  MeasureSink rest;
  bool measuring = false;
  std::size_t kept = 0;  // `out` up to here ends with the last line that holds something
  bool any = false;
  auto line_blank = [&] { return measuring ? rest.blank : text.blank; };
  // Past the limit, a current line that holds something fails. A line that holds nothing cuts the
  // text back to kept, and from then on lines are only measured.
  auto fits = [&] {
    if (measuring || out.size() <= limit) return true;
    if (!text.blank) return false;
    out.resize(kept);
    measuring = true;
    rest = MeasureSink{};
    return true;
  };
  // The current line ends; false when it passes the limit.
  auto end_line = [&] {
    if (!line_blank()) {
      if (measuring || out.size() > limit) return false;
      kept = out.size();
      any = true;
    } else if (!any) {
      // Blank lines before any text are dropped, however long.
      out.clear();
      measuring = false;
    }
    text.blank = true;
    rest.blank = true;
    return fits();
  };
  auto new_line = [&] {
    if (any && !measuring) out.push_back('\n');
  };
  std::size_t at = 0;  // rows before it are read
  bool open = false;   // the row before `at` wrapped into it
  for (std::size_t i : present) {
    if (i > at) {
      // Blank rows [at, i): the first ends an open line; each other is a
      // blank line of its own.
      std::size_t blanks = i - at;
      if (open) {
        if (!end_line()) return std::nullopt;
        --blanks;
      }
      // Blank lines are written only after some text, and only while writing; the final cut to
      // kept drops them unless text follows.
      if (any && !measuring) out.append(blanks, '\n');
      if (!fits()) return std::nullopt;
      open = false;
    }
    if (!open && i != 0) new_line();
    const Row* r = read_row_at(i);
    if (measuring) {
      read_row(r, rest);
    } else {
      read_row(r, text);
    }
    at = i + 1;
    // A wrapped row that is the last of the grid does not leave the line open.
    open = r->wrapped && at < count;
    if (!open) {
      if (!end_line()) return std::nullopt;
    } else if (!fits()) {
      return std::nullopt;
    }
  }
  if (open && !end_line()) return std::nullopt;
  // Cut back to kept, so trailing blank lines go.
  if (!measuring) out.resize(kept);
  return out;
}

}  // namespace orvane::screen
