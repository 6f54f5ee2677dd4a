// The JSON text reader. Recursive descent with a depth limit; every error is
// reported with the place where the reader stopped.

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "orvane_core/base/json.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::base::json {
namespace {

constexpr const char* EOF_VALUE = "EOF while parsing a value";
constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EOF_STRING = "EOF while parsing a string";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr const char* INVALID_NUMBER = "invalid number";

class Parser {
 public:
  explicit Parser(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), line_start_(text.data()) {}

  Result<Value> parse_document() {
    Value value;
    if (!parse_value(value, MAX_DEPTH + 1)) return fail(std::move(*error_));
    skip_ws();
    if (p_ != end_) return fail(make_error("trailing characters", peek_position()));
    return value;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  std::optional<Error> error_;
  // Children of the arrays and objects being read, so that each container
  // is allocated once at its final size.
  std::vector<Value> items_;
  std::vector<Member> members_;

  // Where the reader stands: after the bytes consumed so far.
  Position position() const { return position_of(p_); }
  Position position_of(const char* at) const {
    return {line_, static_cast<std::uint32_t>(at - line_start_)};
  }
  // The place of an error found by looking at the next byte without taking it.
  Position peek_position() const {
    if (p_ == end_) return position();
    if (*p_ == '\n') return {line_ + 1, 0};
    return position_of(p_ + 1);
  }

  static Error make_error(std::string_view message, Position at) {
    return Error(ErrorKind::InvalidData, at_position(message, at));
  }
  bool error_here(const char* message) {
    error_ = make_error(message, position());
    return false;
  }
  bool error_peek(const char* message) {
    error_ = make_error(message, peek_position());
    return false;
  }

  void skip_ws() {
    while (p_ < end_) {
      char c = *p_;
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

  bool parse_value(Value& out, int depth) {
    skip_ws();
    if (p_ == end_) return error_peek(EOF_VALUE);
    const Position start = position();
    bool ok;
    switch (*p_) {
      case 'n': ok = parse_ident("null"); if (ok) out = Value(); break;
      case 't': ok = parse_ident("true"); if (ok) out = Value::boolean(true); break;
      case 'f': ok = parse_ident("false"); if (ok) out = Value::boolean(false); break;
      case '"': {
        std::string s;
        ++p_;
        ok = parse_string(s);
        if (ok) out = Value::string(std::move(s));
        break;
      }
      case '[': ok = parse_array(out, depth); break;
      case '{': ok = parse_object(out, depth); break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': ok = parse_number(out); break;
      default: return error_peek(EXPECTED_VALUE);
    }
    if (!ok) return false;
    out.start = start;
    out.end = position();
    return true;
  }

  bool parse_ident(const char* word) {
    ++p_;  // the first letter was looked at already
    for (const char* w = word + 1; *w; ++w) {
      if (p_ == end_) return error_here(EOF_VALUE);
      if (*p_++ != *w) return error_here(EXPECTED_IDENT);
    }
    return true;
  }

  // Checked before the bracket is taken, so the error points at it.
  bool enter(int& depth) {
    if (--depth == 0) return error_peek("recursion limit exceeded");
    ++p_;
    return true;
  }

  bool parse_array(Value& out, int depth) {
    if (!enter(depth)) return false;
    const std::size_t first = items_.size();
    skip_ws();
    if (p_ == end_) return error_peek(EOF_LIST);
    if (*p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        Value item;
        if (!parse_value(item, depth)) return false;
        items_.push_back(std::move(item));
        skip_ws();
        if (p_ == end_) return error_peek(EOF_LIST);
        if (*p_ == ']') {
          ++p_;
          break;
        }
        if (*p_ != ',') return error_peek("expected `,` or `]`");
        ++p_;
        skip_ws();
        if (p_ < end_ && *p_ == ']') return error_peek("trailing comma");
      }
    }
    Array items(std::make_move_iterator(items_.begin() + first), std::make_move_iterator(items_.end()));
    items_.resize(first);
    out = Value::array(std::move(items));
    return true;
  }

  bool parse_object(Value& out, int depth) {
    if (!enter(depth)) return false;
    const std::size_t first = members_.size();
    skip_ws();
    if (p_ == end_) return error_peek(EOF_OBJECT);
    if (*p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        if (p_ == end_) return error_peek(EOF_VALUE);
        if (*p_ == '}') return error_peek("trailing comma");
        if (*p_ != '"') return error_peek("key must be a string");
        ++p_;
        Member m;
        if (!parse_string(m.key)) return false;
        m.key_end = position();
        skip_ws();
        if (p_ == end_) return error_peek(EOF_OBJECT);
        if (*p_ != ':') return error_peek("expected `:`");
        ++p_;
        if (!parse_value(m.value, depth)) return false;
        members_.push_back(std::move(m));
        skip_ws();
        if (p_ == end_) return error_peek(EOF_OBJECT);
        if (*p_ == '}') {
          ++p_;
          break;
        }
        if (*p_ != ',') return error_peek("expected `,` or `}`");
        ++p_;
        skip_ws();
      }
    }
    Object members(std::make_move_iterator(members_.begin() + first), std::make_move_iterator(members_.end()));
    members_.resize(first);
    out = Value::object(std::move(members));
    return true;
  }

  // After the opening quote; leaves the reader after the closing one.
  bool parse_string(std::string& out) {
    const char* run = p_;
    bool ascii = true;
    for (;;) {
      // Plain bytes go in runs; only quotes, backslashes and control
      // characters stop the scan.
      while (p_ < end_) {
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ascii &= c < 0x80;
        ++p_;
      }
      if (p_ == end_) return error_here(EOF_STRING);
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        if (!ascii && !unicode::is_valid_utf8(out)) return error_here("invalid unicode code point");
        return true;
      }
      if (c < 0x20) {
        ++p_;
        return error_here("control character (\\u0000-\\u001F) found while parsing a string");
      }
      out.append(run, p_);
      ++p_;
      if (!parse_escape(out)) return false;
      run = p_;
    }
  }

  bool parse_escape(std::string& out) {
    if (p_ == end_) return error_here(EOF_STRING);
    char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return error_here("invalid escape");
    }
    std::uint32_t first;
    if (!parse_hex4(first)) return false;
    if (first >= 0xDC00 && first <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (p_ == end_) return error_here(EOF_STRING);
      if (*p_ != '\\') {
        ++p_;
        return error_here("unexpected end of hex escape");
      }
      ++p_;
      if (p_ == end_) return error_here(EOF_STRING);
      if (*p_ != 'u') {
        ++p_;
        return error_here("unexpected end of hex escape");
      }
      ++p_;
      std::uint32_t second;
      if (!parse_hex4(second)) return false;
      if (second < 0xDC00 || second > 0xDFFF) return error_here("lone leading surrogate in hex escape");
      first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }
    unicode::append_utf8(out, first);
    return true;
  }

  bool parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return error_here(EOF_STRING);
      char c = *p_++;
      std::uint32_t digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return error_here("invalid escape");
      out = out * 16 + digit;
    }
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool parse_number(Value& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) return error_here(INVALID_NUMBER);
    if (*p_ == '0') {
      ++p_;
      if (p_ < end_ && is_digit(*p_)) return error_peek(INVALID_NUMBER);
    } else if (is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    } else {
      ++p_;
      return error_here(INVALID_NUMBER);
    }
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_) return error_peek(EOF_VALUE);
      if (!is_digit(*p_)) return error_peek(INVALID_NUMBER);
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return error_here(INVALID_NUMBER);
      if (!is_digit(*p_)) {
        ++p_;
        return error_here(INVALID_NUMBER);
      }
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (!is_float) {
      const char* digits = negative ? start + 1 : start;
      std::uint64_t magnitude;
      auto res = std::from_chars(digits, p_, magnitude);
      if (res.ec == std::errc() && res.ptr == p_) {
        if (!negative) {
          out = Value::u64(magnitude);
          return true;
        }
        if (magnitude <= 9223372036854775808ULL) {
          out = magnitude == 0 ? Value::f64(-0.0)
                               : Value::i64(static_cast<std::int64_t>(0 - magnitude));
          return true;
        }
      }
      // Too large for a 64-bit integer: it is read as a float instead.
    }
    double d;
    auto res = std::from_chars(start, p_, d);
    if (res.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused.
      if (!(digits_say_tiny(start))) return error_here("number out of range");
      d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || std::isinf(d)) {
      return error_here("number out of range");
    }
    out = Value::f64(d);
    return true;
  }

  // Whether an out-of-range number is too small rather than too large: its
  // exponent is negative enough to outweigh its integer digits.
  bool digits_say_tiny(const char* start) const {
    double d = std::strtod(std::string(start, p_).c_str(), nullptr);
    return std::fabs(d) < 1.0;
  }
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace orvane_core::base::json
