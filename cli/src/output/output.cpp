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

// A text as shown: itself, or its visible form held in `scratch`.
std::string_view shown_view(std::string_view text, std::string& scratch) {
  if (!on_terminal) return text;
  scratch = text::visible(text);
  return scratch;
}

bool blank(std::string_view cell) { return unicode::trim_end(cell).empty(); }

}  // namespace

Sink::Sink(std::size_t limit, std::size_t held) {
  form_.limit = limit;
  form_.held = held;
}

void Sink::fail(Error error) {
  if (error_) return;
  error_ = std::move(error);
  form_.out = std::string();
}

std::size_t Sink::room() const { return form_.limit - std::min(form_.limit, form_.written()); }

bool Sink::refuse_past_limit(std::size_t more) {
  if (!failed() && form_.written() + more <= form_.limit) return false;
  fail(too_long_to_print());
  return true;
}

template <class Put>
void Sink::append(std::size_t n, const Put& put) {
  if (refuse_past_limit(n)) return;
  if (!form_.let_go_past_held(n)) put(form_.out);
}

void Sink::raw(std::string_view bytes) {
  append(bytes.size(), [&](std::string& out) { out += bytes; });
}

void Sink::take(std::string&& text) {
  if (form_.written() > 0) return raw(text);
  // Already held by whoever built it: holding it here costs nothing more.
  if (!refuse_past_limit(text.size())) form_.out = std::move(text);
}

void Sink::shown(std::string_view server_text) {
  if (failed()) return;
  std::string scratch;
  raw(shown_view(server_text, scratch));
}

void Sink::json_string(std::string_view text) {
  json([&](orvane_core::base::json::Writer& w) { w.text(text); }, BadText::Null);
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
  form_.error.reset();
  write(form_);
  // The writer stops a list at the item that passes the limit; the form
  // fails here as it would on any append.
  if (refuse_past_limit(0)) return;
  form_.let_go_past_held();
  if (form_.error && bad == BadText::Fail) fail(Error(orvane_core::base::ErrorKind::InvalidData, *form_.error));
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
    sink_.refuse_past_limit(at_least_);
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
        if (w < widths_[j]) sink_.append(widths_[j] - w, [&](std::string& out) { out.append(widths_[j] - w, ' '); });
      }
    }
  }
  sink_.raw("\n");
}

Result<std::string> render(const std::function<void(Sink&)>& write, std::size_t limit, std::size_t held) {
  std::size_t size = 0;  // of the form, once counted
  for (std::size_t may_hold = std::min(limit, held);; may_hold = limit) {
    Sink sink(limit, may_hold);
    sink.form_.out.reserve(size);
    write(sink);
    if (sink.error_) return orvane_core::base::fail(std::move(*sink.error_));
    if (sink.form_.let_go == 0) return std::move(sink.form_.out);
    // Let go of while it was written: written again, whole, into room of the
    // size it was counted to, once what this pass holds is gone.
    size = sink.form_.written();
  }
}

}  // namespace orvane::output
