#pragma once
// Low-level pieces of the JSON writer: compact output, escapes, numbers.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane_core::base::json {

// Appends a JSON string: quote and backslash escaped, U+0000..U+001F as
// \b \t \n \f \r or \u00xx, everything else as raw UTF-8.
void write_string(std::string& out, std::string_view text);
// How many bytes write_string appends for the text, quotes included: what
// printing it costs, known before anything is written.
std::size_t string_size(std::string_view text);

// What the writers say about a text that is not UTF-8.
inline constexpr const char* INVALID_UTF8_TEXT = "string contains invalid UTF-8 characters";

// Where records are written (record.h), and the text of a printed form.
struct Writer {
  std::string out;
  // Write 32-bit floats widened to 64 bits, as the generic value holds them.
  bool widen_f32 = false;
  // The first value that could not be written.
  std::optional<std::string> error;
  // Past this many bytes a list stops writing its items: the text is then
  // too long for its use, and no more of it is built.
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  // Past this many bytes what is written is let go of (between the items of
  // a list, and in place of a long string) and only counted: a long text is
  // measured without being held.
  std::size_t held = std::numeric_limits<std::size_t>::max();
  std::size_t let_go = 0;
  std::size_t written() const { return let_go + out.size(); }
  // Lets go of `out`, and of `more` bytes about to be written, when they
  // would take it past `held`: they are then only counted. Whether it did.
  bool let_go_past_held(std::size_t more = 0) {
    if (out.size() + more <= held) return false;
    let_go += out.size() + more;
    out = std::string();
    return true;
  }
  // A JSON string of a text known to be UTF-8. A text long enough to take
  // `out` past `held` is measured before it is written, so that one long
  // string is let go of and counted as any other text past `held` is,
  // never appended whole first.
  void string(std::string_view text);
  // The same for a text that may not be UTF-8: null stands in its place, and
  // the writer fails with `invalid`.
  void text(std::string_view text, const char* invalid = INVALID_UTF8_TEXT);
  // A member's key and its colon. A key cannot be null: one that is not
  // UTF-8 is written empty, and the writer fails.
  void key(std::string_view text);
  void fail(std::string message) {
    if (!error) error = std::move(message);
  }
};

void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);
// Shortest text that reads back as the same value; whole values get ".0";
// non-finite values are written as null.
void write_f32(std::string& out, float value);
void write_f64(std::string& out, double value);

}  // namespace orvane_core::base::json
