#pragma once
// The JSON value tree and its reader and writer.
//
// The tree keeps what records need to be read exactly: member order and
// duplicate keys, and unsigned, signed and floating numbers apart. A value
// read from text also keeps the offset where it starts; lines and columns are
// worked out from the text only when a message needs one, so that a node
// costs 16 bytes and a parsed document stays a small multiple of its text.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// What reading one text may allocate for the values it builds: this much,
// and so many bytes more per byte of text. A few bytes of text can stand for
// a large record (an empty object for a whole workspace), so a hostile text
// could otherwise ask for many times its size.
inline constexpr std::size_t READ_BUDGET_BASE = std::size_t{64} << 20;
inline constexpr std::size_t READ_BUDGET_PER_BYTE = 4;
// The message of a read refused for going past its budget.
inline constexpr std::string_view OVER_BUDGET = "the JSON text would take too much memory to hold";
bool is_over_budget(const Error& error);

// The offset of a value that was not read from text.
inline constexpr std::uint32_t NO_PLACE = 0xFFFFFFFF;

enum class Type : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

// A growable sequence held as one pointer to a single block (a count, a
// capacity and the items), so that an empty one costs no allocation and a
// small one a single allocation. Allocation failure throws std::bad_alloc.
// (A std::vector inside a 16-byte node would not fit, and would cost a
// second allocation per container.)
template <class T>
class Seq {
 public:
  Seq() = default;
  Seq(std::initializer_list<T> items) {
    reserve(items.size());
    for (const T& item : items) push_back(item);
  }
  Seq(const Seq& other) {
    reserve(other.size());
    for (const T& item : other) push_back(item);
  }
  Seq(Seq&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Seq& operator=(const Seq& other) {
    if (this != &other) {
      Seq copy(other);
      swap(copy);
    }
    return *this;
  }
  Seq& operator=(Seq&& other) noexcept {
    Seq taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~Seq() { release(); }
  void swap(Seq& other) noexcept { std::swap(block_, other.block_); }

  std::size_t size() const { return block_ ? block_->size : 0; }
  std::size_t capacity() const { return block_ ? block_->capacity : 0; }
  bool empty() const { return size() == 0; }
  T* data() { return block_ ? items() : nullptr; }
  const T* data() const { return block_ ? items() : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](std::size_t i) { return items()[i]; }
  const T& operator[](std::size_t i) const { return items()[i]; }
  T& front() { return items()[0]; }
  const T& front() const { return items()[0]; }
  T& back() { return items()[size() - 1]; }
  const T& back() const { return items()[size() - 1]; }

  void reserve(std::size_t wanted) {
    if (wanted <= capacity()) return;
    if (wanted > 0xFFFFFFFFu) throw std::bad_alloc();
    Header* fresh = static_cast<Header*>(::operator new(sizeof(Header) + wanted * sizeof(T)));
    fresh->size = 0;
    fresh->capacity = static_cast<std::uint32_t>(wanted);
    T* to = reinterpret_cast<T*>(fresh + 1);
    for (std::size_t i = 0; i < size(); ++i) {
      new (to + i) T(std::move(items()[i]));
      ++fresh->size;
    }
    release();
    block_ = fresh;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // The new item may be made from one of ours: build it before moving.
      T item(std::forward<Args>(args)...);
      reserve(capacity() < 4 ? 4 : capacity() * 2);
      return *new (items() + block_->size++) T(std::move(item));
    }
    T* at = new (items() + block_->size) T(std::forward<Args>(args)...);
    ++block_->size;
    return *at;
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  void clear() {
    if (!block_) return;
    for (std::size_t i = size(); i > 0; --i) items()[i - 1].~T();
    block_->size = 0;
  }

  friend bool operator==(const Seq& a, const Seq& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  T* items() const {
    static_assert(alignof(T) <= sizeof(Header));
    return reinterpret_cast<T*>(block_ + 1);
  }
  void release() noexcept {
    if (!block_) return;
    clear();
    ::operator delete(block_);
    block_ = nullptr;
  }
  Header* block_ = nullptr;
};

struct Member;
class Value;
using Array = Seq<Value>;
using Object = Seq<Member>;

namespace detail {
// An immutable text in one block (its length, then its bytes); empty costs
// nothing.
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view s);
  Text(const Text& other) : Text(other.view()) {}
  Text(Text&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Text& operator=(const Text&) = delete;
  Text& operator=(Text&&) = delete;
  ~Text() { ::operator delete(block_); }
  std::string_view view() const {
    if (!block_) return {};
    std::uint32_t n;
    std::memcpy(&n, block_, sizeof n);
    return {block_ + sizeof n, n};
  }

 private:
  char* block_ = nullptr;
};
}  // namespace detail

class Value {
 public:
  Value() {}
  Value(std::nullptr_t) {}
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { reset(); }

  static Value boolean(bool b);
  static Value u64(std::uint64_t n);
  // Non-negative numbers are kept as unsigned, as the reader does.
  static Value i64(std::int64_t n);
  static Value f64(double d);
  static Value string(std::string_view s);
  static Value array();
  static Value array(Array a);
  static Value object();
  static Value object(Object o);

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::Null; }

  // The content when the value holds that type, else nothing. No accessor
  // throws.
  std::optional<bool> if_bool() const { return type_ == Type::Bool ? std::optional<bool>(data_.b) : std::nullopt; }
  std::optional<std::uint64_t> if_u64() const {
    return type_ == Type::UInt ? std::optional<std::uint64_t>(data_.u) : std::nullopt;
  }
  std::optional<std::int64_t> if_i64() const {
    return type_ == Type::Int ? std::optional<std::int64_t>(data_.i) : std::nullopt;
  }
  std::optional<double> if_f64() const { return type_ == Type::Float ? std::optional<double>(data_.f) : std::nullopt; }
  std::optional<std::string_view> if_string() const {
    return type_ == Type::String ? std::optional<std::string_view>(data_.s.view()) : std::nullopt;
  }
  const Array* if_array() const { return type_ == Type::Array ? &data_.a : nullptr; }
  Array* if_array() { return type_ == Type::Array ? &data_.a : nullptr; }
  const Object* if_object() const { return type_ == Type::Object ? &data_.o : nullptr; }
  Object* if_object() { return type_ == Type::Object ? &data_.o : nullptr; }

  // The content, for a value whose type the caller has checked; a value of
  // another type reads as false, zero or empty. The mutable forms turn such a
  // value into an empty one of the type asked for.
  bool as_bool() const { return if_bool().value_or(false); }
  std::uint64_t as_u64() const { return if_u64().value_or(0); }
  std::int64_t as_i64() const { return if_i64().value_or(0); }
  double as_f64() const { return if_f64().value_or(0.0); }
  std::string_view as_string() const { return if_string().value_or(std::string_view()); }
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object helpers: the last member of that name, or nullptr.
  const Value* find(std::string_view key) const;
  // Appends a member to an object value (a value of another type becomes an
  // empty object first).
  void push(std::string key, Value value);

  // The offset in the text it was read from where the value begins, or
  // NO_PLACE for a value that was not read from text.
  std::uint32_t place() const { return place_; }
  void set_place(std::uint32_t offset) { place_ = offset; }

  // Equal content; places are not compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  void reset() noexcept;
  void copy_from(const Value& other);
  void take_from(Value& other) noexcept;

  Type type_ = Type::Null;
  std::uint32_t place_ = NO_PLACE;
  union Data {
    Data() : u(0) {}
    ~Data() {}
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
    detail::Text s;
    Array a;
    Object o;
  } data_;
};

static_assert(sizeof(Value) == 16);

struct Member {
  std::string key;
  // The offset just after the key's closing quote, or NO_PLACE.
  std::uint32_t key_end = NO_PLACE;
  Value value;
  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

// Reads exactly one JSON value (white space around it allowed). Errors carry
// the reader's message and " at line L column C"; running out of memory is an
// error too.
Result<Value> parse(std::string_view text);

// Compact JSON text of a value. A text that is not UTF-8 (only a value built
// by code can hold one) is written as null, and `write` returns false.
std::string to_string(const Value& value);
bool write(std::string& out, const Value& value);
// The same into a writer, which such a text fails.
void write_value(Writer& w, const Value& value);

// "{message} at line {line} column {column}".
std::string at_position(std::string_view message, Position position);

// The position just after the first byte at `start` (where an error that
// peeks at that byte is reported).
inline Position after_first_byte(Position start) { return {start.line, start.column + 1}; }

// Lines and columns of offsets into one text, worked out when asked. Asking
// in increasing order costs one pass over the text in all.
class Places {
 public:
  explicit Places(std::string_view text) : text_(text) {}
  Position at(std::uint32_t offset) const;
  // Where the value that starts at `offset` ends.
  std::uint32_t end_of_value(std::uint32_t offset) const;
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  mutable std::size_t known_offset_ = 0;
  mutable std::size_t known_line_start_ = 0;
  mutable std::uint32_t known_line_ = 1;
};

}  // namespace orvane_core::base::json
