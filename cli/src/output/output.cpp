#include "output/output.h"

#include <algorithm>
#include <charconv>

#include "orvane_core/base/json_write.h"
#include "orvane_core/base/record.h"
#include "orvane_core/base/unicode.h"
#include "text/visible.h"

namespace orvane::output {

std::string byte_size(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}
namespace {

namespace unicode = orvane_core::base::unicode;
using orvane_core::base::Error;
using orvane_core::base::Result;

// What JSON being counted holds at most, an item aside.
constexpr std::size_t MEASURED_AT_ONCE = std::size_t{64} << 10;

bool on_terminal = false;

}  // namespace

void set_terminal(bool terminal) { on_terminal = terminal; }

std::string shown(std::string_view server_text) {
  return on_terminal ? text::visible(server_text) : std::string(server_text);
}

void show_in_place(std::string& text) {
  if (on_terminal) text = text::visible(text);
}

Error too_long_to_print() {
  return Error(orvane_core::base::ErrorKind::FileTooLarge, "the output would be longer than " + byte_size(PRINT_LIMIT));
}

namespace {

// The length of a JSON string as the writer writes it: "null" for a text
// that is not UTF-8.
std::size_t json_string_size(std::string_view text) {
  return unicode::is_valid_utf8(text) ? orvane_core::base::json::string_size(text) : 4;
}

// A text as shown: itself, or its visible form held in `scratch`.
std::string_view shown_view(std::string_view text, std::string& scratch) {
  if (!on_terminal) return text;
  scratch = text::visible(text);
  return scratch;
}

bool blank(std::string_view cell) { return unicode::trim_end(cell).empty(); }

}  // namespace

void Sink::fail(Error error) {
  if (error_) return;
  error_ = std::move(error);
  out_ = std::string();
}

bool Sink::room_for(std::size_t n) {
  if (failed()) return false;
  if (n > limit_ - size_) {
    fail(too_long_to_print());
    return false;
  }
  size_ += n;
  if (!counting_ && size_ > held_) {
    counting_ = true;
    out_ = std::string();
  }
  return !counting_;
}

void Sink::raw(std::string_view bytes) {
  if (room_for(bytes.size())) out_ += bytes;
}

void Sink::take(std::string&& text) {
  // Already held by whoever built it: holding it here costs nothing more.
  if (size_ == 0 && !failed() && text.size() <= limit_) {
    size_ = text.size();
    out_ = std::move(text);
  } else {
    raw(text);
  }
}

void Sink::spaces(std::size_t n) {
  if (room_for(n)) out_.append(n, ' ');
}

void Sink::shown(std::string_view server_text) {
  if (failed()) return;
  std::string scratch;
  raw(shown_view(server_text, scratch));
}

void Sink::json_string(std::string_view text) {
  if (room_for(json_string_size(text))) orvane_core::base::json::write_text(out_, text);
}

void Sink::json_string_or_null(const std::optional<std::string>& text) {
  if (text) return json_string(*text);
  raw("null");
}

void Sink::json_u64(std::uint64_t n) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void Sink::json(const std::function<void(orvane_core::base::json::Writer&)>& write, BadText bad) {
  if (failed()) return;
  // Written after what is held, or on its own to be counted; past what the
  // form may hold, let go of and only counted.
  orvane_core::base::json::Writer w;
  const std::size_t before = counting_ ? 0 : size_;
  if (!counting_) w.out = std::move(out_);
  w.limit = before + (limit_ - size_);
  w.held = counting_ ? MEASURED_AT_ONCE : held_;
  write(w);
  const std::size_t written = w.written() - before;
  if (!counting_ && w.let_go > 0) {
    counting_ = true;
    out_ = std::string();
  } else if (!counting_) {
    out_ = std::move(w.out);
  }
  // Counted as any other append: what is let go of, or fails, goes with it.
  room_for(written);
  if (w.error && bad == BadText::Fail) fail(Error(orvane_core::base::ErrorKind::InvalidData, std::move(*w.error)));
}

void Sink::table(std::initializer_list<std::string_view> headers, const std::function<void(Rows&)>& rows) {
  if (failed()) return;
  std::vector<std::size_t> widths;
  for (std::string_view h : headers) widths.push_back(unicode::display_width(h));
  Rows measuring(*this, false, widths);
  rows(measuring);
  if (failed()) return;
  Rows writing(*this, true, widths);
  writing.add_shown(std::vector<std::string_view>(headers));
  rows(writing);
}

void Rows::add(std::initializer_list<std::string_view> given) {
  if (sink_.failed()) return;
  std::vector<std::string_view> cells(given);
  if (!on_terminal) return add_shown(cells);
  // Shown as server text is, and measured as shown.
  std::vector<std::string> visible(cells.size());
  for (std::size_t j = 0; j < cells.size(); ++j) cells[j] = shown_view(cells[j], visible[j]);
  add_shown(cells);
}

void Rows::add_shown(const std::vector<std::string_view>& cells) {
  // Blank cells at the end of a line print nothing, not even the padding
  // of the cell before them.
  std::size_t end = cells.size();
  while (end > 0 && blank(cells[end - 1])) --end;
  if (!writing_) {
    // The widths, and what the line prints at least: what the writing below
    // prints but the padding. A table that will not fit is given up here,
    // before its rows are measured to the end.
    for (std::size_t j = 0; j < cells.size() && j < widths_.size(); ++j) {
      widths_[j] = std::max(widths_[j], unicode::display_width(cells[j]));
    }
    for (std::size_t j = 0; j + 1 < end; ++j) at_least_ += cells[j].size() + 2;
    if (end > 0) at_least_ += unicode::trim_end(cells[end - 1]).size();
    at_least_ += 1;
    if (at_least_ > sink_.limit_ - sink_.size_) sink_.fail(too_long_to_print());
    return;
  }
  for (std::size_t j = 0; j < end; ++j) {
    if (j > 0) sink_.raw("  ");
    if (j + 1 == end) {
      sink_.raw(unicode::trim_end(cells[j]));
    } else {
      sink_.raw(cells[j]);
      if (j < widths_.size()) {
        const std::size_t w = unicode::display_width(cells[j]);
        if (w < widths_[j]) sink_.spaces(widths_[j] - w);
      }
    }
  }
  sink_.raw("\n");
}

Result<std::string> print(const std::function<void(Sink&)>& write, std::size_t limit, std::size_t held) {
  Sink sink(limit, std::min(limit, held));
  write(sink);
  if (sink.error_) return orvane_core::base::fail(std::move(*sink.error_));
  if (!sink.counting_) return std::move(sink.out_);
  Sink again(limit, limit);
  again.out_.reserve(sink.size_);
  write(again);
  if (again.error_) return orvane_core::base::fail(std::move(*again.error_));
  return std::move(again.out_);
}

}  // namespace orvane::output
