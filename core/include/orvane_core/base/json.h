#pragma once
// The JSON value tree and its reader and writer.
//
// The tree keeps what records need to be read exactly: member order and
// duplicate keys, unsigned, signed and floating numbers apart, and where each
// value starts and ends in the text, so that record errors can name the place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/json_write.h"

namespace orvane_core::base::json {

// A place in JSON text: 1-based line, and the number of bytes of that line
// before the place (so the first byte of a line is reached at column 1).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// Nesting of arrays and objects that the reader accepts: one level less fails.
inline constexpr int MAX_DEPTH = 127;

enum class Type : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

struct Member;
class Value;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

class Value {
 public:
  Value();
  Value(std::nullptr_t);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value boolean(bool b);
  static Value u64(std::uint64_t n);
  // Non-negative numbers are kept as unsigned, as the reader does.
  static Value i64(std::int64_t n);
  static Value f64(double d);
  static Value string(std::string s);
  static Value array();
  static Value array(Array a);
  static Value object();
  static Value object(Object o);

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::Null; }

  // The content when the value holds that type, else nothing. No accessor
  // throws.
  std::optional<bool> if_bool() const { return get<bool, 1>(); }
  std::optional<std::uint64_t> if_u64() const { return get<std::uint64_t, 2>(); }
  std::optional<std::int64_t> if_i64() const { return get<std::int64_t, 3>(); }
  std::optional<double> if_f64() const { return get<double, 4>(); }
  const std::string* if_string() const { return std::get_if<5>(&data_); }
  std::string* if_string() { return std::get_if<5>(&data_); }
  const Array* if_array() const { return std::get_if<6>(&data_); }
  Array* if_array() { return std::get_if<6>(&data_); }
  const Object* if_object() const { return std::get_if<7>(&data_); }
  Object* if_object() { return std::get_if<7>(&data_); }

  // The content, for a value whose type the caller has checked; a value of
  // another type reads as false, zero or empty. The mutable forms turn such a
  // value into an empty one of the type asked for.
  bool as_bool() const { return if_bool().value_or(false); }
  std::uint64_t as_u64() const { return if_u64().value_or(0); }
  std::int64_t as_i64() const { return if_i64().value_or(0); }
  double as_f64() const { return if_f64().value_or(0.0); }
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object helpers: the last member of that name, or nullptr.
  const Value* find(std::string_view key) const;
  // Appends a member to an object value (a value of another type becomes an
  // empty object first).
  void push(std::string key, Value value);

  // Where the value begins and ends in the text it was read from
  // (line 0 for values that were not read from text).
  Position start;
  Position end;

  // Equal content; places are not compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;
  explicit Value(Data d);
  template <class T, std::size_t I>
  std::optional<T> get() const {
    if (const T* p = std::get_if<I>(&data_)) return *p;
    return std::nullopt;
  }
  template <std::size_t I>
  auto& become() {
    if (data_.index() != I) data_.template emplace<I>();
    return *std::get_if<I>(&data_);
  }
  Data data_;
};

struct Member {
  std::string key;
  Position key_end;
  Value value;
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

// Defined here, where Member is complete.
inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;
inline Value::Value(Data d) : data_(std::move(d)) {}
inline Value Value::boolean(bool b) { return Value(Data(std::in_place_index<1>, b)); }
inline Value Value::u64(std::uint64_t n) { return Value(Data(std::in_place_index<2>, n)); }
inline Value Value::i64(std::int64_t n) {
  return n >= 0 ? u64(static_cast<std::uint64_t>(n)) : Value(Data(std::in_place_index<3>, n));
}
inline Value Value::f64(double d) { return Value(Data(std::in_place_index<4>, d)); }
inline Value Value::string(std::string s) { return Value(Data(std::in_place_index<5>, std::move(s))); }
inline Value Value::array() { return array(Array{}); }
inline Value Value::object() { return object(Object{}); }
inline Value Value::array(Array a) { return Value(Data(std::in_place_index<6>, std::move(a))); }
inline Value Value::object(Object o) { return Value(Data(std::in_place_index<7>, std::move(o))); }
inline bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }
inline std::string& Value::as_string() { return become<5>(); }
inline Array& Value::as_array() { return become<6>(); }
inline Object& Value::as_object() { return become<7>(); }

// Reads exactly one JSON value (white space around it allowed). Errors carry
// the reader's message and " at line L column C".
Result<Value> parse(std::string_view text);

// Compact JSON text of a value. A text that is not UTF-8 (only a value built
// by code can hold one) is written as null, and `write` returns false.
std::string to_string(const Value& value);
bool write(std::string& out, const Value& value);

// "{message} at line {line} column {column}".
std::string at_position(std::string_view message, Position position);

// The position just after the first byte at `start` (where an error that
// peeks at that byte is reported).
inline Position after_first_byte(Position start) { return {start.line, start.column + 1}; }

}  // namespace orvane_core::base::json
