#pragma once
// The one writer of printed forms: tables measured in terminal columns,
// split trees, JSON and reports are all written into a Sink, which holds a
// form to what one report may print.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/json_write.h"

namespace orvane::output {

// Text from a server as the report shows it. On a terminal its control
// characters are made visible (text::visible), so that a name cannot clear
// the screen, retitle the window or forge a line of its own; anywhere else
// it goes byte for byte. Main settles once whether reports go to a terminal.
void set_terminal(bool terminal);
std::string shown(std::string_view server_text);
// The same done to a text of our own making, which is rewritten only where
// it is shown otherwise: a long one is not copied to be printed as it is.
void show_in_place(std::string& text);

// A byte count as messages give it: whole mebibytes as "N MiB", else
// "N bytes".
std::string byte_size(std::size_t bytes);

// What one report prints at most, counted as printed (escapes included).
inline constexpr std::size_t PRINT_LIMIT = std::size_t{64} << 20;
// The failure of a report that would print more.
orvane_core::base::Error too_long_to_print();

// What a string that is not UTF-8 does to JSON written from a record: fail
// the form, or show as null, as a JSON value shows it.
enum class BadText { Fail, Null };

class Rows;

// Where a printed form is written. An append that would take the form past
// the limit is refused and fails the form; from then on nothing more is
// written, and whoever walks a long list stops at `failed()`. Past what it
// may hold, the form's text is let go of and only counted (`render`).
class Sink {
 public:
  // Bytes as they are.
  void raw(std::string_view bytes);
  // A whole text, taken over without a copy when nothing precedes it.
  void take(std::string&& text);
  // Text from a server, as `shown` gives it.
  void shown(std::string_view server_text);
  // A JSON string, written as the JSON writer does: null for a text that is
  // not UTF-8.
  void json_string(std::string_view text);
  void json_string_or_null(const std::optional<std::string>& text);
  void json_u64(std::uint64_t n);
  // JSON written by the record writer. A list stops at the item that takes
  // the form past the limit.
  void json(const std::function<void(orvane_core::base::json::Writer&)>& write, BadText bad);
  // A table: `rows` adds the rows, and is called twice, once for the
  // columns' widths and once to write them. Every line ends in a line feed
  // and carries no trailing white space; cells are shown (above) and
  // measured as shown.
  void table(std::initializer_list<std::string_view> headers, const std::function<void(Rows&)>& rows);

  // How many more bytes the form may take.
  std::size_t room() const;
  bool failed() const { return error_.has_value(); }
  void fail(orvane_core::base::Error error);

 private:
  friend class Rows;
  friend orvane_core::base::Result<std::string> render(const std::function<void(Sink&)>& write, std::size_t limit,
                                                       std::size_t held);
  Sink(std::size_t limit, std::size_t held);
  // Fails the form when `more` bytes would take it past its limit (or when
  // it has failed already): whether it did.
  bool refuse_past_limit(std::size_t more);
  // Appends the `n` bytes `put` writes, within the limit; past what the form
  // may hold they are only counted.
  template <class Put>
  void append(std::size_t n, const Put& put);

  // The form's text and how much of it was let go of; its limit and what it
  // may hold are the writer's.
  orvane_core::base::json::Writer form_;
  std::optional<orvane_core::base::Error> error_;
};

// The rows of one table of a Sink.
class Rows {
 public:
  void add(std::initializer_list<std::string_view> cells);

 private:
  friend class Sink;
  Rows(Sink& sink, bool writing, std::vector<std::size_t>& widths) : sink_(sink), writing_(writing), widths_(widths) {}
  void add_shown(const std::vector<std::string_view>& cells);

  Sink& sink_;
  bool writing_;
  std::vector<std::size_t>& widths_;
  // While measuring: the least the rows so far will print.
  std::size_t at_least_ = 0;
};

// What a form holds while it is written. A longer one is counted to its
// end and then written again into room of its size, so that a form that
// fails holds no more than this.
inline constexpr std::size_t HELD_WHILE_WRITING = std::size_t{8} << 20;

// The form `write` writes, or why it failed: the first error written, or
// the form would print more than `limit` bytes.
orvane_core::base::Result<std::string> render(const std::function<void(Sink&)>& write, std::size_t limit = PRINT_LIMIT,
                                              std::size_t held = HELD_WHILE_WRITING);

}  // namespace orvane::output
