/*
 * A JSON value held as a tagged union: type_ selects which member of data_ is alive. Strings,
 * arrays and objects are built and destroyed by hand through reset, copy_from and take_from, and
 * every assignment goes through them. Strings use Text, one heap block holding a four-byte length
 * followed by the bytes. The file also maps byte offsets to lines and columns with a cached scan,
 * and writes values as compact JSON.
 */
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "orvane_core/base/json.h"

namespace orvane_core::base::json {

namespace {
// Returned by the const accessors when the value is of another type, so reading a non-array as an
// array gives an empty one.
const Array EMPTY_ARRAY;
const Object EMPTY_OBJECT;
}  // namespace

namespace detail {
Text::Text(std::string_view s) {
  if (s.empty()) return;
  // The length has to fit the 32-bit prefix. A longer string is refused as if memory had run out.
  if (s.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  const auto n = static_cast<std::uint32_t>(s.size());
  block_ = static_cast<char*>(::operator new(sizeof n + s.size()));
  std::memcpy(block_, &n, sizeof n);
  std::memcpy(block_ + sizeof n, s.data(), s.size());
}
}  // namespace detail

Value::Value(const Value& other) { copy_from(other); }
Value::Value(Value&& other) noexcept { take_from(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    // The copy is made before anything is released, so if copying throws, this value is unchanged.
    // The order also works when `other` lives inside this value.
    reset();
    take_from(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value: take it before letting go.
    Value taken(std::move(other));
    reset();
    take_from(taken);
  }
  return *this;
}

void Value::reset() noexcept {
  switch (type_) {
    case Type::String: data_.s.~Text(); break;
    case Type::Array: data_.a.~Array(); break;
    case Type::Object: data_.o.~Object(); break;
    default: break;
  }
  type_ = Type::Null;
  // Zeroing the union leaves every scalar member reading as zero after a reset.
  data_.u = 0;
}

// The caller must make sure this value holds nothing, because the old contents are overwritten
// without being destroyed.
void Value::copy_from(const Value& other) {
  switch (other.type_) {
    case Type::String: new (&data_.s) detail::Text(other.data_.s); break;
    case Type::Array: new (&data_.a) Array(other.data_.a); break;
    case Type::Object: new (&data_.o) Object(other.data_.o); break;
    default: data_.u = other.data_.u; break;
  }
  type_ = other.type_;
  place_ = other.place_;
}

// Afterwards `other` is null, with its place still as it was.
void Value::take_from(Value& other) noexcept {
  switch (other.type_) {
    case Type::String: new (&data_.s) detail::Text(std::move(other.data_.s)); break;
    case Type::Array: new (&data_.a) Array(std::move(other.data_.a)); break;
    case Type::Object: new (&data_.o) Object(std::move(other.data_.o)); break;
    default: data_.u = other.data_.u; break;
  }
  type_ = other.type_;
  place_ = other.place_;
  other.reset();
}

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::Bool;
  v.data_.b = b;
  return v;
}

Value Value::u64(std::uint64_t n) {
  Value v;
  v.type_ = Type::UInt;
  v.data_.u = n;
  return v;
}

Value Value::i64(std::int64_t n) {
  // A non-negative value is stored as UInt, so i64(5) and u64(5) give the same value and compare
  // equal.
  if (n >= 0) return u64(static_cast<std::uint64_t>(n));
  Value v;
  v.type_ = Type::Int;
  v.data_.i = n;
  return v;
}

Value Value::f64(double d) {
  Value v;
  v.type_ = Type::Float;
  v.data_.f = d;
  return v;
}

Value Value::string(std::string_view s) {
  Value v;
  new (&v.data_.s) detail::Text(s);
  v.type_ = Type::String;
  return v;
}

Value Value::array() { return array(Array{}); }
Value Value::object() { return object(Object{}); }

Value Value::array(Array a) {
  Value v;
  new (&v.data_.a) Array(std::move(a));
  v.type_ = Type::Array;
  return v;
}

Value Value::object(Object o) {
  Value v;
  new (&v.data_.o) Object(std::move(o));
  v.type_ = Type::Object;
  return v;
}

// Values of different types are never equal, even 1 and 1.0. Floats compare with ==, so NaN
// differs from itself and 0.0 equals -0.0. Places are ignored.
bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Type::Null: return true;
    case Type::Bool: return a.data_.b == b.data_.b;
    case Type::UInt: return a.data_.u == b.data_.u;
    case Type::Int: return a.data_.i == b.data_.i;
    case Type::Float: return a.data_.f == b.data_.f;
    case Type::String: return a.data_.s.view() == b.data_.s.view();
    case Type::Array: return a.data_.a == b.data_.a;
    case Type::Object: return a.data_.o == b.data_.o;
  }
  return false;
}

const Array& Value::as_array() const {
  const Array* a = if_array();
  return a ? *a : EMPTY_ARRAY;
}
const Object& Value::as_object() const {
  const Object* o = if_object();
  return o ? *o : EMPTY_OBJECT;
}

// Unlike the const form, this one turns any other value into an empty array and discards what it
// held.
Array& Value::as_array() {
  if (type_ != Type::Array) {
    reset();
    new (&data_.a) Array();
    type_ = Type::Array;
  }
  return data_.a;
}

Object& Value::as_object() {
  if (type_ != Type::Object) {
    reset();
    new (&data_.o) Object();
    type_ = Type::Object;
  }
  return data_.o;
}

// With duplicate keys the last one wins, because the loop keeps scanning after a match. On a
// non-object the scan runs over EMPTY_OBJECT and finds nothing.
const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  for (const Member& m : as_object())
    if (m.key == key) found = &m.value;
  return found;
}

void Value::push(std::string key, Value value) {
  // A value that is not an object is replaced by an empty one first. Keys are appended without
  // checking for duplicates.
  as_object().push_back(Member{std::move(key), NO_PLACE, std::move(value)});
}

Position Places::at(std::uint32_t offset) const {
  std::size_t to = std::min<std::size_t>(offset, text_.size());
  // The scan continues from the last answer. A query further back restarts from the start of the
  // text, so queries made in rising order of offset are the cheapest.
  if (to < known_offset_) {
    known_offset_ = 0;
    known_line_start_ = 0;
    known_line_ = 1;
  }
  const char* base = text_.data();
  for (const char* p = base + known_offset_; p < base + to;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(base + to - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    ++known_line_;
    known_line_start_ = static_cast<std::size_t>(p - base);
  }
  known_offset_ = to;
  return {known_line_, static_cast<std::uint32_t>(to - known_line_start_)};
}

std::string at_position(std::string_view message, Position position) {
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

void write_value(Writer& w, const Value& value) {
  switch (value.type()) {
    case Type::Null: w.out += "null"; return;
    case Type::Bool: w.out += value.as_bool() ? "true" : "false"; return;
    case Type::UInt: write_u64(w.out, value.as_u64()); return;
    case Type::Int: write_i64(w.out, value.as_i64()); return;
    case Type::Float: write_f64(w.out, value.as_f64()); return;
    case Type::String: w.text(value.as_string()); return;
    case Type::Array: {
      w.out += '[';
      bool first = true;
      for (const Value& v : value.as_array()) {
        if (!first) w.out += ',';
        first = false;
        write_value(w, v);
      }
      w.out += ']';
      return;
    }
    case Type::Object: {
      w.out += '{';
      bool first = true;
      for (const Member& m : value.as_object()) {
        if (!first) w.out += ',';
        first = false;
        w.key(m.key);
        write_value(w, m.value);
      }
      w.out += '}';
      return;
    }
  }
}

// Appends to whatever `out` already holds. The result is false when the writer flagged an error,
// although the text is still written.
bool write(std::string& out, const Value& value) {
  Writer w;
  w.out = std::move(out);
  write_value(w, value);
  out = std::move(w.out);
  return !w.error;
}

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace orvane_core::base::json
