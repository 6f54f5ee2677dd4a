#pragma once
// A pull reader over JSON text. Records are read straight from it, value by
// value, so a document is refused at its first fault in reading order and
// nothing is built for values that are only checked or skipped. The value
// tree is built from the same reader, for generic values and for codecs that
// read from a tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/json.h"

namespace orvane_core::base::json {

class Reader {
 public:
  explicit Reader(std::string_view text) : Reader(text, READ_BUDGET_BASE + READ_BUDGET_PER_BYTE * text.size()) {}
  // With a budget of its own instead of the text's.
  Reader(std::string_view text, std::size_t budget)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        line_start_(text.data()),
        budget_left_(budget) {}

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // --- the first failure; every reading call returns false once it is set
  bool fail(Error error);
  bool fail_at(Position at, std::string_view message);
  bool fail_here(const char* message) { return fail_at(position(), message); }
  bool fail_peek(const char* message) { return fail_at(peek_position(), message); }
  Error take_error() { return std::move(*error_); }

  // --- memory: whatever builds values from this reader counts what it
  // allocates here first (never given back), and fails with OVER_BUDGET once
  // the budget for this text is spent.
  bool charge(std::size_t bytes) {
    if (bytes <= budget_left_) {
      budget_left_ -= bytes;
      return true;
    }
    return fail_over_budget();
  }
  std::size_t budget_left() const { return budget_left_; }
  // What one allocation of `bytes` takes of the heap: the allocator's header
  // and alignment, and its smallest block (a one-letter text costs 32 bytes,
  // not 5).
  static std::size_t heap_cost(std::size_t bytes) { return bytes <= 24 ? 32 : (bytes + 8 + 15) / 16 * 16; }
  // What a text of `size` bytes needs on the heap, beyond its string object.
  static std::size_t text_cost(std::size_t size) { return size > 15 ? heap_cost(size + 1) : 0; }

  // --- where the reader stands
  Position position() const { return {line_, static_cast<std::uint32_t>(p_ - line_start_)}; }
  // The place of a fault found by looking at the next byte without taking it.
  Position peek_position() const {
    if (p_ == end_) return position();
    if (*p_ == '\n') return {line_ + 1, 0};
    return {line_, static_cast<std::uint32_t>(p_ + 1 - line_start_)};
  }

  // The whole text, and the offset into it where the reader stands (offsets
  // past 4 GiB, which no input of ours reaches, are not told apart).
  std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
  std::uint32_t offset() const {
    const auto n = static_cast<std::size_t>(p_ - begin_);
    return n < NO_PLACE ? static_cast<std::uint32_t>(n) : NO_PLACE - 1;
  }
  // Moves to an offset where a value starts (lines are not counted there).
  void seek(std::uint32_t offset) { p_ = line_start_ = begin_ + offset; }

  void skip_ws() {
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++p_;
        ++line_;
        line_start_ = p_;
      } else {
        break;
      }
    }
  }
  bool at_end() const { return p_ == end_; }
  // The next byte; only when not at the end.
  char peek() const { return *p_; }
  void take() { ++p_; }

  // --- whole values
  // Skips white space, then reads one value into a tree. A container is
  // first checked and its children counted, so that the tree is then built
  // with every array and object allocated once at its final size; running
  // out of memory fails like a fault in the text.
  bool parse_value(Value& out);
  // Skips white space, then checks one value without keeping anything.
  bool skip_value();
  // After the last value: only white space may follow.
  bool finish();

  // --- pieces, each after skip_ws()
  // At a `[` or `{`: takes it, unless it would nest too deep.
  bool enter();
  void leave() { ++depth_left_; }
  // After an element of an array: takes `,` (true, `more` set) or `]`
  // (true, `more` cleared). `first` is true for the check before any element.
  bool array_next(bool& more, bool first);
  // After a member of an object, or (first) right after `{`: takes `,` and
  // the next key up to its `:`, or `}`. The key is valid until the next call.
  bool object_next(bool& more, bool first, std::string_view& key, Position& key_end);
  // A string value, at its opening quote.
  bool read_string(std::string& out);
  // A string at its opening quote, as a view of the text itself when it
  // holds no escape; valid until the next key or view is read.
  bool read_key(std::string_view& out) {
    ++p_;
    return parse_key(out);
  }
  // Takes the literal `null`, at its `n`.
  bool read_null();

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  int depth_left_ = MAX_DEPTH + 1;
  std::size_t budget_left_;
  std::optional<Error> error_;
  // Keys with escapes are decoded here.
  std::string key_;
  // While counting, the number of children of each container, in the order
  // the containers open; while building, the next one to use.
  std::vector<std::uint32_t> counts_;
  bool counting_ = false;
  std::size_t next_count_ = 0;
  // Where the key that object_next read last ends.
  std::uint32_t key_end_offset_ = NO_PLACE;

  bool fail_over_budget();
  bool parse_ident(const char* word);
  bool closes(char bracket, const char* eof_message, bool& more);
  bool build_value(Value& out);
  bool parse_array(Value& out);
  bool parse_object(Value& out);
  // After the opening quote, up to and with the closing one.
  bool parse_string(std::string& out);
  // The same, without keeping the text (it is still checked).
  bool skip_string();
  // A key: a view of the text itself when it holds no escape.
  bool parse_key(std::string_view& out);
  bool scan_string(std::string* out);
  bool skip_plain();
  bool parse_escape(std::string* out);
  bool parse_hex4(std::uint32_t& out);
  bool parse_number(Value& out);
  bool skip_container();
  bool digits_say_tiny(const char* start) const;
};

}  // namespace orvane_core::base::json
