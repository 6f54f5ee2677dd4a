// The JSON text reader. Recursive descent with a depth limit; every error is
// reported with the place where the reader stopped.

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "orvane_core/base/json_reader.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::base::json {
namespace {

// Shared by the building and the skipping paths, so both report the same text for the same fault.
constexpr const char* EOF_VALUE = "EOF while parsing a value";
constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EOF_STRING = "EOF while parsing a string";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr const char* INVALID_NUMBER = "invalid number";

}  // namespace

// Only the first error is kept; later ones from unwinding callers are dropped. It always returns
// false, so callers can write `return fail(...)`.
bool Reader::fail(Error error) {
  if (!error_) error_ = std::move(error);
  return false;
}

// The budget error is recognised by is_over_budget only through its kind and message, so
// OVER_BUDGET must not be used as the text of any other Other error.
bool Reader::fail_over_budget() { return fail(Error(ErrorKind::Other, std::string(OVER_BUDGET))); }

bool is_over_budget(const Error& error) { return error.kind() == ErrorKind::Other && error.message() == OVER_BUDGET; }

bool Reader::fail_at(Position at, std::string_view message) {
  return fail(Error(ErrorKind::InvalidData, at_position(message, at)));
}

// Exactly one value is allowed. Anything but whitespace after it, such as the second value in "1
// 2", is an error.
bool Reader::finish() {
  skip_ws();
  if (p_ != end_) return fail_peek("trailing characters");
  return true;
}

bool Reader::parse_value(Value& out) {
  skip_ws();
  if (p_ == end_) return fail_peek(EOF_VALUE);
  // A scalar needs no counting pass, so it is built straight away.
  if (*p_ != '[' && *p_ != '{') return build_value(out);
  const char* const start = p_;
  const char* const start_line = line_start_;
  const std::uint32_t line = line_;
  try {
    // The first pass walks the whole container, checking the grammar and recording how many items
    // each nested container holds. The reader is then rewound, and the second pass builds the
    // value with every array and object reserved at its exact size.
    counts_.clear();
    counting_ = true;
    // During the counting pass the first error found is kept, so syntax faults are reported before
    // anything is allocated or charged.
    const bool checked = skip_value();
    counting_ = false;
    if (!checked) return false;
    p_ = start;
    line_start_ = start_line;
    line_ = line;
    next_count_ = 0;
    const bool built = build_value(out);
    // Swapping with an empty vector frees the counts' memory, which clear() would keep.
    std::vector<std::uint32_t>().swap(counts_);
    return built;
  } catch (const std::bad_alloc&) {
    counting_ = false;
    std::vector<std::uint32_t>().swap(counts_);
    out = Value();
    return fail(Error(ErrorKind::Other, "out of memory"));
  }
}

bool Reader::build_value(Value& out) {
  skip_ws();
  if (p_ == end_) return fail_peek(EOF_VALUE);
  // The place of a value is the offset of its first byte, before parsing moves past it.
  const std::uint32_t start = offset();
  bool ok;
  switch (*p_) {
    case 'n':
      ok = parse_ident("null");
      if (ok) out = Value();
      break;
    case 't':
      ok = parse_ident("true");
      if (ok) out = Value::boolean(true);
      break;
    case 'f':
      ok = parse_ident("false");
      if (ok) out = Value::boolean(false);
      break;
    case '"': {
      std::string s;
      ++p_;
      // The charge matches the length-prefixed block a Text allocates. An empty string allocates
      // nothing and is charged nothing.
      ok = parse_string(s) && charge(s.empty() ? 0 : heap_cost(s.size() + sizeof(std::uint32_t)));
      if (ok) out = Value::string(s);
      break;
    }
    case '[': ok = parse_array(out); break;
    case '{': ok = parse_object(out); break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': ok = parse_number(out); break;
    default: return fail_peek(EXPECTED_VALUE);
  }
  if (!ok) return false;
  out.set_place(start);
  return true;
}

// Follows the same grammar and gives the same errors as build_value, but stores nothing. Numbers
// are still fully parsed, so their range errors also show up in the counting pass.
bool Reader::skip_value() {
  skip_ws();
  if (p_ == end_) return fail_peek(EOF_VALUE);
  switch (*p_) {
    case 'n': return parse_ident("null");
    case 't': return parse_ident("true");
    case 'f': return parse_ident("false");
    case '"': ++p_; return skip_string();
    case '[':
    case '{': return skip_container();
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      Value number;
      return parse_number(number);
    }
    default: return fail_peek(EXPECTED_VALUE);
  }
}

// The slot is reserved before the items are skipped, so nested containers take later slots and
// counts_ ends up in the order the containers open. For example, [[1,2],3] gives the counts 2 for
// the outer array and 2 for the inner one.
bool Reader::skip_container() {
  const bool is_array = *p_ == '[';
  if (!enter()) return false;
  // The slot of this container's count, when counting.
  const std::size_t slot = counts_.size();
  if (counting_) counts_.push_back(0);
  bool more = false;
  if (is_array) {
    if (!array_next(more, true)) return false;
    while (more) {
      if (!skip_value()) return false;
      if (counting_) ++counts_[slot];
      if (!array_next(more, false)) return false;
    }
    return true;
  }
  std::string_view key;
  Position key_end;
  if (!object_next(more, true, key, key_end)) return false;
  while (more) {
    if (!skip_value()) return false;
    if (counting_) ++counts_[slot];
    if (!object_next(more, false, key, key_end)) return false;
  }
  return true;
}

bool Reader::read_null() { return parse_ident("null"); }

bool Reader::read_string(std::string& out) {
  ++p_;
  out.clear();
  return parse_string(out);
}

bool Reader::parse_ident(const char* word) {
  // A near miss such as "nul" at the end of input reports EOF, while "nulx" reports the mismatch
  // after the wrong letter.
  ++p_;  // the first letter was looked at already
  for (const char* w = word + 1; *w; ++w) {
    if (p_ == end_) return fail_here(EOF_VALUE);
    if (*p_++ != *w) return fail_here(EXPECTED_IDENT);
  }
  return true;
}

// Checked before the bracket is taken, so the error points at it.
bool Reader::enter() {
  // depth_left_ goes down once for each container opened. When it reaches zero the container is
  // refused before its bracket is consumed.
  if (--depth_left_ == 0) return fail_peek("recursion limit exceeded");
  ++p_;
  return true;
}

// Takes the closing bracket when it comes next, leaving the container.
bool Reader::closes(char bracket, const char* eof_message, bool& more) {
  skip_ws();
  if (p_ == end_) return fail_peek(eof_message);
  more = *p_ != bracket;
  if (!more) {
    ++p_;
    leave();
  }
  return true;
}

bool Reader::array_next(bool& more, bool first) {
  // When the list closes or fails, !error_ gives true for a clean close and false for a failure.
  // The first call expects no comma, so "[,1]" fails as a missing value.
  if (!closes(']', EOF_LIST, more) || !more) return !error_;
  if (!first) {
    if (*p_ != ',') return fail_peek("expected `,` or `]`");
    ++p_;
    skip_ws();
    // Catches "[1,]" at the bracket rather than as a failed value.
    if (p_ < end_ && *p_ == ']') return fail_peek("trailing comma");
  }
  return true;
}

bool Reader::object_next(bool& more, bool first, std::string_view& key, Position& key_end) {
  if (!closes('}', EOF_OBJECT, more) || !more) return !error_;
  if (!first) {
    if (*p_ != ',') return fail_peek("expected `,` or `}`");
    ++p_;
    skip_ws();
    if (p_ == end_) return fail_peek(EOF_VALUE);
    if (*p_ == '}') return fail_peek("trailing comma");
  }
  if (*p_ != '"') return fail_peek("key must be a string");
  ++p_;
  if (!parse_key(key)) return false;
  // The position and offset are taken just past the key's closing quote, before the whitespace and
  // colon that follow.
  key_end = position();
  key_end_offset_ = offset();
  skip_ws();
  if (p_ == end_) return fail_peek(EOF_OBJECT);
  if (*p_ != ':') return fail_peek("expected `:`");
  ++p_;
  return true;
}

// Only reached after the counting pass over the same text: each container
// takes its count in the order the containers open.
bool Reader::parse_array(Value& out) {
  if (!enter()) return false;
  Array items;
  // This relies on the counting pass having run over the same text, with next_count_ reset to
  // zero. Without that the index would run past counts_.
  const std::uint32_t count = counts_[next_count_++];
  // The budget is charged before the reserve, so an over-budget array fails without allocating.
  if (count && !charge(heap_cost(sizeof(std::uint64_t) + count * sizeof(Value)))) return false;
  items.reserve(count);
  bool more = false;
  if (!array_next(more, true)) return false;
  while (more) {
    // Each item is built in place in the reserved storage, so the vector never reallocates.
    if (!build_value(items.emplace_back())) return false;
    if (!array_next(more, false)) return false;
  }
  out = Value::array(std::move(items));
  return true;
}

bool Reader::parse_object(Value& out) {
  if (!enter()) return false;
  Object members;
  const std::uint32_t count = counts_[next_count_++];
  if (count && !charge(heap_cost(sizeof(std::uint64_t) + count * sizeof(Member)))) return false;
  members.reserve(count);
  bool more = false;
  std::string_view key;
  Position key_end;
  if (!object_next(more, true, key, key_end)) return false;
  while (more) {
    // The key text is charged separately from the member array, because the member stores its own
    // copy of the key.
    if (!charge(text_cost(key.size()))) return false;
    Member& m = members.emplace_back();
    // A key from the slow path points into key_, which the next key overwrites. It is copied here,
    // before the next call to object_next.
    m.key = key;
    m.key_end = key_end_offset_;
    if (!build_value(m.value)) return false;
    if (!object_next(more, false, key, key_end)) return false;
  }
  out = Value::object(std::move(members));
  return true;
}

// Passes the bytes of a string that stand for themselves; true when they are
// all ASCII.
bool Reader::skip_plain() {
  // Eight bytes at a time while none of them is a quote, a backslash, a
  // control character or outside ASCII.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  // For any byte equal to zero the expression is non-zero, and it is zero when no byte is zero.
  // XOR with a repeated quote or backslash turns those bytes into zero bytes.
  auto has_zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & high; };
  while (end_ - p_ >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p_, 8);
    // The third term flags bytes below 0x20, and the last flags bytes at or above 0x80. Any hit
    // only ends the fast loop; the byte loop below then decides byte by byte.
    if ((has_zero_byte(w ^ (ones * '"')) | has_zero_byte(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & high) |
         (w & high)) != 0)
      break;
    p_ += 8;
  }
  bool ascii = true;
  while (p_ < end_) {
    unsigned char c = static_cast<unsigned char>(*p_);
    // Only a quote, a backslash or a control character ends the run. Bytes at or above 0x80 stay
    // in it and are checked for UTF-8 later.
    if (c == '"' || c == '\\' || c < 0x20) break;
    ascii &= c < 0x80;
    ++p_;
  }
  return ascii;
}

// Plain bytes go in runs; only quotes, backslashes and control characters
// stop the scan. With `out` null the text is checked but not kept. A raw run
// is checked for UTF-8 on its own: what an escape adds is always whole, so
// the runs are valid exactly when the decoded text is; the fault is reported
// after the closing quote, once the whole string is read.
bool Reader::scan_string(std::string* out) {
  const char* run = p_;
  bool valid = true;
  for (;;) {
    const bool ascii = skip_plain();
    if (p_ == end_) return fail_here(EOF_STRING);
    unsigned char c = static_cast<unsigned char>(*p_);
    // The reader steps past the control character first, so the reported column points just after
    // it.
    if (c < 0x20) {
      ++p_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Pure ASCII runs need no check. Once one run is invalid, later runs are not checked, and the
    // error waits for the closing quote.
    if (!ascii && valid) valid = unicode::is_valid_utf8(std::string_view(run, p_ - run));
    if (out) out->append(run, p_);
    ++p_;
    if (c == '"') {
      if (!valid) return fail_here("invalid unicode code point");
      return true;
    }
    if (!parse_escape(out)) return false;
    run = p_;
  }
}

bool Reader::parse_string(std::string& out) { return scan_string(&out); }

bool Reader::skip_string() { return scan_string(nullptr); }

// When the key has no escapes, the result points straight into the input text with no copy.
// Otherwise the key is scanned again from its start and decoded into key_, and the result stays
// valid only until the next key is parsed.
bool Reader::parse_key(std::string_view& out) {
  const char* start = p_;
  const bool ascii = skip_plain();
  if (p_ < end_ && *p_ == '"') {
    ++p_;
    out = std::string_view(start, p_ - 1 - start);
    if (!ascii && !unicode::is_valid_utf8(out)) return fail_here("invalid unicode code point");
    return true;
  }
  p_ = start;
  key_.clear();
  if (!scan_string(&key_)) return false;
  out = key_;
  return true;
}

bool Reader::parse_escape(std::string* out) {
  if (p_ == end_) return fail_here(EOF_STRING);
  char c = *p_++;
  char plain;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': plain = 0; break;
    default: return fail_here("invalid escape");
  }
  if (c != 'u') {
    if (out) *out += plain;
    return true;
  }
  std::uint32_t first;
  if (!parse_hex4(first)) return false;
  // A trail surrogate without a lead in front of it is refused.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (first >= 0xD800 && first <= 0xDBFF) {
    if (p_ == end_) return fail_here(EOF_STRING);
    // The reader steps past the wrong character before failing, so the position points after it.
    if (*p_ != '\\') {
      ++p_;
      return fail_here("unexpected end of hex escape");
    }
    ++p_;
    if (p_ == end_) return fail_here(EOF_STRING);
    if (*p_ != 'u') {
      ++p_;
      return fail_here("unexpected end of hex escape");
    }
    ++p_;
    std::uint32_t second;
    if (!parse_hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }
  if (out) unicode::append_utf8(*out, first);
  return true;
}

// Exactly four hex digits of either case, accumulated with the most significant first.
bool Reader::parse_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (p_ == end_) return fail_here(EOF_STRING);
    char c = *p_++;
    std::uint32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return fail_here("invalid escape");
    out = out * 16 + digit;
  }
  return true;
}

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool Reader::parse_number(Value& out) {
  const char* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  if (p_ == end_) return fail_here(INVALID_NUMBER);
  if (*p_ == '0') {
    ++p_;
    // A leading zero may not be followed by a digit, so "01" is refused with the error pointing at
    // the 1.
    if (p_ < end_ && is_digit(*p_)) return fail_peek(INVALID_NUMBER);
  } else if (is_digit(*p_)) {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    ++p_;
    return fail_here(INVALID_NUMBER);
  }
  bool is_float = false;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ == end_) return fail_peek(EOF_VALUE);
    if (!is_digit(*p_)) return fail_peek(INVALID_NUMBER);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail_here(INVALID_NUMBER);
    if (!is_digit(*p_)) {
      ++p_;
      return fail_here(INVALID_NUMBER);
    }
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (!is_float) {
    const char* digits = negative ? start + 1 : start;
    std::uint64_t magnitude;
    // Only the digits go to from_chars, and the sign is applied by hand below. Failure here means
    // more than 64 bits, which falls through to the float path.
    auto res = std::from_chars(digits, p_, magnitude);
    if (res.ec == std::errc() && res.ptr == p_) {
      if (!negative) {
        out = Value::u64(magnitude);
        return true;
      }
      // The magnitude of the lowest int64 is allowed. For "-9223372036854775808", 0 - magnitude
      // wraps to 2^63, which converts to INT64_MIN.
      if (magnitude <= 9223372036854775808ULL) {
        // "-0" becomes the float -0.0 so that its sign survives. An integer zero would be stored
        // as an unsigned zero.
        out = magnitude == 0 ? Value::f64(-0.0) : Value::i64(static_cast<std::int64_t>(0 - magnitude));
        return true;
      }
    }
    // Too large for a 64-bit integer: it is read as a float instead.
  }
  double d;
  // The whole text, sign included, is read again as a double. A too-large integer such as
  // "18446744073709551616" becomes about 1.8e19.
  auto res = std::from_chars(start, p_, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused.
    if (!(digits_say_tiny(start))) return fail_here("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || std::isinf(d)) {
    return fail_here("number out of range");
  }
  out = Value::f64(d);
  return true;
}

// Whether an out-of-range number is too small rather than too large: its
// exponent is negative enough to outweigh its integer digits.
bool Reader::digits_say_tiny(const char* start) const {
  // strtod returns a value near zero on underflow and HUGE_VAL on overflow, so a magnitude below
  // one means the number was too small. For example, "1e-400" reads as zero while "1e400" is
  // refused.
  double d = std::strtod(std::string(start, p_).c_str(), nullptr);
  return std::fabs(d) < 1.0;
}

// Finds where the value starting at `offset` ends by skipping it with a fresh reader. Errors are
// ignored, so on broken text the result is where the skip stopped. An offset at or past the end is
// returned unchanged.
std::uint32_t Places::end_of_value(std::uint32_t offset) const {
  if (offset >= text_.size()) return offset;
  Reader r(text_);
  r.seek(offset);
  (void)r.skip_value();
  return r.offset();
}

Result<Value> parse(std::string_view text) {
  Reader reader(text);
  Value value;
  // The error from either stage is taken out of the reader, which keeps only the first one.
  if (!reader.parse_value(value) || !reader.finish()) return fail(reader.take_error());
  return value;
}

}  // namespace orvane_core::base::json
