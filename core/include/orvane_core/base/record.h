#pragma once
// Records and enumerations declared once, read from and written to JSON and
// shown as debug text from that one declaration.
//
// A record declares its fields:
//
//   struct Tab {
//     std::string name;
//     std::optional<std::uint64_t> focus;
//     static constexpr auto json_record() {
//       using namespace orvane_core::base::json;
//       return record<Tab>("Tab", field("name", &Tab::name), field("focus", &Tab::focus));
//     }
//   };
//
// An enumeration without data declares its tags with a function found by
// argument-dependent lookup, `constexpr auto json_enum(E)`, returning
// `unit_enum<E>(...)`. An enumeration with data is a record holding a
// std::variant whose alternatives are records (struct variants), newtypes
// (a `value` member and `static constexpr bool json_newtype = true`) or empty
// structs (unit variants), declared with `json_variants()`. Declare the
// alternatives outside the enumeration's own struct: a nested struct with
// member initialisers does not count as default-constructible inside it.

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "orvane_core/base/box.h"
#include "orvane_core/base/debug.h"
#include "orvane_core/base/error.h"
#include "orvane_core/base/json.h"
#include "orvane_core/base/json_reader.h"

namespace orvane_core::base::json {

// ---------------------------------------------------------------------------
// Reading context and messages

struct ReadContext {
  // Read from JSON text: messages end with " at line L column C", and a few
  // shapes are refused in the words of the text reader.
  bool from_text = true;
  // The text the tree was read from, for the places in messages.
  const Places* places = nullptr;
};

// Where a value read from text starts and ends, and where a member's key
// ends; worked out only for messages that name a place.
Position start_of(const ReadContext& cx, const Value& value);
Position end_of(const ReadContext& cx, const Value& value);
Position key_end_of(const ReadContext& cx, const Member& member);

Error read_error(const ReadContext& cx, Position at, std::string message);
// The reader's words for a value it did not expect: "integer `5`", "map", ...
std::string describe(const Value& value);
// Where a type error about this value is reported.
Position type_error_position(const ReadContext& cx, const Value& value);
Error invalid_type(const ReadContext& cx, const Value& value, std::string_view expected);
Error invalid_type_text(const ReadContext& cx, Position at, std::string_view found, std::string_view expected);
Error invalid_value(const ReadContext& cx, const Value& value, std::string_view expected);
Error invalid_length(const ReadContext& cx, Position at, std::size_t length, std::string_view expected);
// A sequence with more elements than its reader takes.
Error surplus_elements(const ReadContext& cx, const Array& items, std::size_t taken);
Error unknown_variant(const ReadContext& cx, Position at, std::string_view tag, const std::string_view* tags,
                      std::size_t count);
// "struct X with N elements" ("element" for one).
std::string struct_with_elements(std::string_view expected_struct, std::size_t count);

// ---------------------------------------------------------------------------
// Codecs: read, write and debug text of one type

template <class T, class Enable = void>
struct Codec;

template <class T>
Status read(const Value& v, T& out, const ReadContext& cx) {
  return Codec<T>::read(v, out, cx);
}
template <class T>
void write(Writer& w, const T& value) {
  Codec<T>::write(w, value);
}
template <class T>
void debug(std::string& out, const T& value) {
  Codec<T>::debug(out, value);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---------------------------------------------------------------------------
// Reading straight from text
//
// A codec reads from the text when it has `static bool read(Reader&, T&)`;
// every other codec is handed a tree of the value it faces, built for it
// alone. A codec that reads only scalars says so with `json_scalar<T>`: a
// container is then refused on sight of its bracket, before anything of it
// is built.

template <class T>
concept ReadsText = requires(Reader& r, T& out) {
  { Codec<T>::read(r, out) } -> std::same_as<bool>;
};

template <class T>
inline constexpr bool json_scalar = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                                    std::is_same_v<T, std::filesystem::path>;

namespace detail {
// Builds the tree of the next value for a reader that takes trees; for a
// scalar reader facing a container, an empty container stands in for it.
bool next_tree(Reader& r, Value& out, bool scalar_only);
bool take_status(Reader& r, Status status);
// Refuses the next value as not being `expected`: a container on sight of its
// bracket, a scalar once it is read.
bool refuse(Reader& r, std::string_view expected);
// After the last element a reader takes: `]` or a refusal of the next one.
bool expect_array_end(Reader& r, bool first);
}  // namespace detail

template <class T>
bool read_through_tree(Reader& r, T& out, Status (*read_tree)(const Value&, T&, const ReadContext&), bool scalar_only) {
  Value v;
  if (!detail::next_tree(r, v, scalar_only)) return false;
  const Places places(r.text());
  return detail::take_status(r, read_tree(v, out, ReadContext{true, &places}));
}

template <class T>
bool read_text(Reader& r, T& out) {
  if constexpr (ReadsText<T>) {
    return Codec<T>::read(r, out);
  } else {
    return read_through_tree<T>(
        r, out, [](const Value& v, T& o, const ReadContext& cx) { return Codec<T>::read(v, o, cx); }, json_scalar<T>);
  }
}

// ---------------------------------------------------------------------------
// Scalars

void debug_f32(std::string& out, float value);
void debug_f64(std::string& out, double value);

template <>
struct Codec<bool> {
  static Status read(const Value& v, bool& out, const ReadContext& cx) {
    if (v.type() != Type::Bool) return fail(invalid_type(cx, v, "a boolean"));
    out = v.as_bool();
    return {};
  }
  static void write(Writer& w, bool b) { w.out += b ? "true" : "false"; }
  static void debug(std::string& out, bool b) { out += b ? "true" : "false"; }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Status read(const Value& v, T& out, const ReadContext& cx) {
    constexpr std::string_view name = integer_name<T>();
    switch (v.type()) {
      case Type::UInt:
        if (v.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return fail(invalid_value(cx, v, name));
        out = static_cast<T>(v.as_u64());
        return {};
      case Type::Int:
        if constexpr (std::is_unsigned_v<T>) {
          return fail(invalid_value(cx, v, name));
        } else {
          if (v.as_i64() < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
            return fail(invalid_value(cx, v, name));
          out = static_cast<T>(v.as_i64());
          return {};
        }
      default: return fail(invalid_type(cx, v, name));
    }
  }
  static void write(Writer& w, T n) {
    if constexpr (std::is_unsigned_v<T>) write_u64(w.out, n);
    else write_i64(w.out, n);
  }
  static void debug(std::string& out, T n) {
    if constexpr (std::is_unsigned_v<T>) write_u64(out, n);
    else write_i64(out, n);
  }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static Status read(const Value& v, T& out, const ReadContext& cx) {
    switch (v.type()) {
      case Type::UInt: out = static_cast<T>(v.as_u64()); return {};
      case Type::Int: out = static_cast<T>(v.as_i64()); return {};
      case Type::Float: out = narrow(v.as_f64()); return {};
      default: return fail(invalid_type(cx, v, std::is_same_v<T, float> ? "f32" : "f64"));
    }
  }
  // To the nearest value of T; magnitudes past its range become infinite.
  static T narrow(double d) {
    if constexpr (std::is_same_v<T, float>) {
      // Halfway between the largest float and 2^128 and beyond rounds to
      // infinity; a plain cast of such a value would be undefined.
      constexpr double limit = 0x1.ffffffp127;
      if (d >= limit) return std::numeric_limits<float>::infinity();
      if (d <= -limit) return -std::numeric_limits<float>::infinity();
    }
    return static_cast<T>(d);
  }
  static void write(Writer& w, T x) {
    if constexpr (std::is_same_v<T, float>) {
      if (w.widen_f32) write_f64(w.out, static_cast<double>(x));
      else write_f32(w.out, x);
    } else {
      write_f64(w.out, x);
    }
  }
  static void debug(std::string& out, T x) {
    if constexpr (std::is_same_v<T, float>) debug_f32(out, x);
    else debug_f64(out, x);
  }
};

template <>
struct Codec<std::string> {
  static Status read(const Value& v, std::string& out, const ReadContext& cx) {
    if (v.type() != Type::String) return fail(invalid_type(cx, v, "a string"));
    out = v.as_string();
    return {};
  }
  static bool read(Reader& r, std::string& out) {
    r.skip_ws();
    if (!r.at_end() && r.peek() == '"') return r.read_string(out) && r.charge(Reader::text_cost(out.capacity()));
    return detail::refuse(r, "a string");
  }
  static void write(Writer& w, const std::string& s) { w.text(s); }
  static void debug(std::string& out, const std::string& s) { debug::append_quoted(out, s); }
};

// A view of a text is written as the text: a record made for writing refers
// to strings another record holds instead of copying them.
template <>
struct Codec<std::string_view> {
  static void write(Writer& w, std::string_view s) { w.text(s); }
  static void debug(std::string& out, std::string_view s) { debug::append_quoted(out, s); }
};

template <>
struct Codec<std::filesystem::path> {
  static Status read(const Value& v, std::filesystem::path& out, const ReadContext& cx);
  static bool read(Reader& r, std::filesystem::path& out);
  static void write(Writer& w, const std::filesystem::path& p);
  static void debug(std::string& out, const std::filesystem::path& p);
};

template <>
struct Codec<Value> {
  static Status read(const Value& v, Value& out, const ReadContext&) {
    out = v;
    return {};
  }
  static bool read(Reader& r, Value& out) { return r.parse_value(out); }
  static void write(Writer& w, const Value& v) { write_value(w, v); }
  static void debug(std::string& out, const Value& v) { json::write(out, v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Status read(const Value& v, std::optional<T>& out, const ReadContext& cx) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return Codec<T>::read(v, *out, cx);
  }
  static bool read(Reader& r, std::optional<T>& out) {
    r.skip_ws();
    if (!r.at_end() && r.peek() == 'n') {
      out.reset();
      return r.read_null();
    }
    out.emplace();
    return read_text(r, *out);
  }
  static void write(Writer& w, const std::optional<T>& o) {
    if (o) Codec<T>::write(w, *o);
    else w.out += "null";
  }
  static void debug(std::string& out, const std::optional<T>& o) {
    if (!o) {
      out += "None";
      return;
    }
    out += "Some(";
    Codec<T>::debug(out, *o);
    out += ')';
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Status read(const Value& v, std::vector<T>& out, const ReadContext& cx) {
    if (v.type() != Type::Array) return fail(invalid_type(cx, v, "a sequence"));
    const Array& items = v.as_array();
    out.clear();
    // Grown element by element: a long list that fails early must not have
    // made room for all of its elements first.
    for (const Value& item : items) {
      T element{};
      ORVANE_TRY(Codec<T>::read(item, element, cx));
      out.push_back(std::move(element));
    }
    return {};
  }
  static bool read(Reader& r, std::vector<T>& out) {
    r.skip_ws();
    if (r.at_end() || r.peek() != '[') return detail::refuse(r, "a sequence");
    if (!r.enter()) return false;
    out.clear();
    bool more = false;
    if (!r.array_next(more, true)) return false;
    while (more) {
      if (out.size() == out.capacity()) {
        // Room doubles, as it would anyway, but only once it is paid for.
        const std::size_t more_room = out.empty() ? 1 : out.capacity();
        if (!r.charge(Reader::heap_cost(more_room * sizeof(T)))) return false;
        out.reserve(out.capacity() + more_room);
      }
      out.emplace_back();
      if (!read_text(r, out.back())) return false;
      if (!r.array_next(more, false)) return false;
    }
    return true;
  }
  static void write(Writer& w, const std::vector<T>& items) {
    w.out += '[';
    for (std::size_t i = 0; i < items.size() && w.written() <= w.limit; ++i) {
      if (i) w.out += ',';
      Codec<T>::write(w, items[i]);
      w.let_go_past_held();
    }
    w.out += ']';
  }
  static void debug(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      Codec<T>::debug(out, items[i]);
    }
    out += ']';
  }
};

template <class T>
struct Codec<Box<T>> {
  static Status read(const Value& v, Box<T>& out, const ReadContext& cx) { return Codec<T>::read(v, *out, cx); }
  static bool read(Reader& r, Box<T>& out) { return r.charge(Reader::heap_cost(sizeof(T))) && read_text(r, *out); }
  static void write(Writer& w, const Box<T>& b) { Codec<T>::write(w, *b); }
  static void debug(std::string& out, const Box<T>& b) { Codec<T>::debug(out, *b); }
};

// Reads an object from the text, member by member: `member(key, key_end)`
// reads each value (the key is valid until then). Anything but an object is
// refused as not being `expected`.
template <class EachMember>
bool read_members(Reader& r, std::string_view expected, EachMember&& member) {
  r.skip_ws();
  if (r.at_end() || r.peek() != '{') return detail::refuse(r, expected);
  if (!r.enter()) return false;
  bool more = false;
  std::string_view key;
  Position key_end;
  if (!r.object_next(more, true, key, key_end)) return false;
  while (more) {
    if (!member(key, key_end)) return false;
    if (!r.object_next(more, false, key, key_end)) return false;
  }
  return true;
}

// A map from text: an object whose later duplicate key replaces the earlier.
template <class T>
struct Codec<std::map<std::string, T>> {
  static Status read(const Value& v, std::map<std::string, T>& out, const ReadContext& cx) {
    if (v.type() != Type::Object) return fail(invalid_type(cx, v, "a map"));
    out.clear();
    for (const Member& m : v.as_object()) {
      T value{};
      ORVANE_TRY(Codec<T>::read(m.value, value, cx));
      out.insert_or_assign(m.key, std::move(value));
    }
    return {};
  }
  static bool read(Reader& r, std::map<std::string, T>& out) {
    out.clear();
    return read_members(r, "a map", [&](std::string_view key, Position) {
      // A tree node: the entry and its links.
      if (!r.charge(Reader::heap_cost(sizeof(std::pair<const std::string, T>) + 4 * sizeof(void*)) +
                    Reader::text_cost(key.size()))) {
        return false;
      }
      std::string name(key);  // the reader reuses the key's room
      T value{};
      if (!read_text(r, value)) return false;
      out.insert_or_assign(std::move(name), std::move(value));
      return true;
    });
  }
  static void write(Writer& w, const std::map<std::string, T>& map) {
    w.out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
      if (!first) w.out += ',';
      first = false;
      w.key(key);
      Codec<T>::write(w, value);
    }
    w.out += '}';
  }
  static void debug(std::string& out, const std::map<std::string, T>& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
      if (!first) out += ", ";
      first = false;
      debug::append_quoted(out, key);
      out += ": ";
      Codec<T>::debug(out, value);
    }
    out += '}';
  }
};

// A tuple is an array of exactly its members.
template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  static constexpr std::size_t N = sizeof...(Ts);
  static std::string expected() { return fmt::format("a tuple of size {}", N); }

  static Status read(const Value& v, std::tuple<Ts...>& out, const ReadContext& cx) {
    if (v.type() != Type::Array) return fail(invalid_type(cx, v, expected()));
    const Array& items = v.as_array();
    Status status;
    auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((read_member<I>(items, v, out, cx, status)) && ...);
    };
    read_all(std::index_sequence_for<Ts...>{});
    if (!status) return status;
    if (items.size() > N) return fail(surplus_elements(cx, items, N));
    return {};
  }
  template <std::size_t I>
  static bool read_member(const Array& items, const Value& v, std::tuple<Ts...>& out, const ReadContext& cx,
                          Status& status) {
    if (I >= items.size()) {
      status = fail(invalid_length(cx, end_of(cx, v), I, expected()));
      return false;
    }
    status = Codec<std::tuple_element_t<I, std::tuple<Ts...>>>::read(items[I], std::get<I>(out), cx);
    return status.has_value();
  }
  static bool read(Reader& r, std::tuple<Ts...>& out) {
    r.skip_ws();
    if (r.at_end() || r.peek() != '[') return detail::refuse(r, expected());
    if (!r.enter()) return false;
    bool ok = true;
    auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) { ok = (read_element<I>(r, out) && ...); };
    read_all(std::index_sequence_for<Ts...>{});
    return ok && detail::expect_array_end(r, N == 0);
  }
  template <std::size_t I>
  static bool read_element(Reader& r, std::tuple<Ts...>& out) {
    bool more = false;
    if (!r.array_next(more, I == 0)) return false;
    if (!more) return r.fail(invalid_length(ReadContext{}, r.position(), I, expected()));
    return read_text(r, std::get<I>(out));
  }
  static void write(Writer& w, const std::tuple<Ts...>& t) {
    w.out += '[';
    std::apply(
        [&](const auto&... m) {
          std::size_t i = 0;
          ((w.out += (i++ ? "," : ""), Codec<std::decay_t<decltype(m)>>::write(w, m)), ...);
        },
        t);
    w.out += ']';
  }
  static void debug(std::string& out, const std::tuple<Ts...>& t) {
    out += '(';
    std::apply(
        [&](const auto&... m) {
          std::size_t i = 0;
          ((out += (i++ ? ", " : ""), Codec<std::decay_t<decltype(m)>>::debug(out, m)), ...);
        },
        t);
    out += ')';
  }
};

// ---------------------------------------------------------------------------
// Declarations hold their fields in a plain aggregate rather than a
// std::tuple: every record's declaration is compiled wherever its header is
// included, and a tuple's constructors cost several times more to compile
// than the whole of the rest of a declaration.

namespace detail {
template <std::size_t I, class T>
struct Slot {
  T value;
};
template <class Indices, class... Ts>
struct PackOf;
template <std::size_t... I, class... Ts>
struct PackOf<std::index_sequence<I...>, Ts...> : Slot<I, Ts>... {};
}  // namespace detail

template <class... Ts>
using Pack = detail::PackOf<std::index_sequence_for<Ts...>, Ts...>;

template <std::size_t I, class T>
constexpr const T& get(const detail::Slot<I, T>& slot) {
  return slot.value;
}

// Calls `f` with every element of the pack, in order.
template <class F, std::size_t... I, class... Ts>
constexpr decltype(auto) apply(F&& f, const detail::PackOf<std::index_sequence<I...>, Ts...>& pack) {
  return f(static_cast<const detail::Slot<I, Ts>&>(pack).value...);
}

// ---------------------------------------------------------------------------
// Records

// A field reader of its own for both sources: from a tree, and straight
// from the text. Declared as a constant, it is given to `reads_with` like a
// function, and can be called like the tree form.
template <class M>
struct FieldReader {
  Status (*tree)(const Value&, M&, const ReadContext&);
  bool (*text)(Reader&, M&);
  Status operator()(const Value& v, M& out, const ReadContext& cx) const { return tree(v, out, cx); }
};

enum class Presence : std::uint8_t {
  // Missing is an error in both forms.
  Required,
  // An optional member: missing from an object it is none; in the array
  // form it must be there (null being none).
  Optional,
  // Missing in either form takes the default.
  Default,
};

template <class C, class M>
struct FieldDecl {
  using Owner = C;
  using Member = M;
  std::string_view name;
  M C::*member;
  Presence presence;
  M (*make_default)() = nullptr;  // nullptr: a value-initialised M
  bool skip_if_none = false;      // the writer leaves the key out when absent
  bool never_write = false;       // the writer leaves the key out always
  Status (*read_with)(const Value&, M&, const ReadContext&) = nullptr;
  // A field reader given as a function reads from trees only: the text of
  // its value is made a tree for it.
  bool (*read_text_with)(Reader&, M&) = nullptr;
  void (*write_with)(Writer&, const M&) = nullptr;
  void (*debug_with)(std::string&, const M&) = nullptr;

  constexpr FieldDecl or_default() const {
    FieldDecl f = *this;
    f.presence = Presence::Default;
    return f;
  }
  constexpr FieldDecl or_else(M (*fn)()) const {
    FieldDecl f = *this;
    f.presence = Presence::Default;
    f.make_default = fn;
    return f;
  }
  constexpr FieldDecl required() const {
    FieldDecl f = *this;
    f.presence = Presence::Required;
    return f;
  }
  constexpr FieldDecl skip_none() const {
    FieldDecl f = *this;
    f.skip_if_none = true;
    return f;
  }
  constexpr FieldDecl not_written() const {
    FieldDecl f = *this;
    f.never_write = true;
    return f;
  }
  constexpr FieldDecl reads_with(Status (*fn)(const Value&, M&, const ReadContext&)) const {
    FieldDecl f = *this;
    f.read_with = fn;
    return f;
  }
  constexpr FieldDecl reads_with(const FieldReader<M>& reader) const {
    FieldDecl f = *this;
    f.read_with = reader.tree;
    f.read_text_with = reader.text;
    return f;
  }
  constexpr FieldDecl writes_with(void (*fn)(Writer&, const M&)) const {
    FieldDecl f = *this;
    f.write_with = fn;
    return f;
  }
  constexpr FieldDecl shows_with(void (*fn)(std::string&, const M&)) const {
    FieldDecl f = *this;
    f.debug_with = fn;
    return f;
  }

  M default_value() const { return make_default ? make_default() : M{}; }
  Status read_value(const Value& v, M& out, const ReadContext& cx) const {
    return read_with ? read_with(v, out, cx) : Codec<M>::read(v, out, cx);
  }
  bool read_text_value(Reader& r, M& out) const {
    if (read_text_with) return read_text_with(r, out);
    if (read_with) return read_through_tree(r, out, read_with, false);
    return read_text(r, out);
  }
  bool written(const C& obj) const {
    if (never_write) return false;
    if constexpr (is_optional<M>::value) {
      if (skip_if_none && !(obj.*member)) return false;
    }
    return true;
  }
  void write_value(Writer& w, const M& value) const {
    if (write_with) write_with(w, value);
    else Codec<M>::write(w, value);
  }
  void debug_value(std::string& out, const M& value) const {
    if (debug_with) debug_with(out, value);
    else Codec<M>::debug(out, value);
  }
};

template <class C, class M>
constexpr FieldDecl<C, M> field(std::string_view name, M C::*member) {
  return FieldDecl<C, M>{name, member, is_optional<M>::value ? Presence::Optional : Presence::Required};
}

template <class C, class... Fs>
struct RecordDecl {
  std::string_view name;
  Pack<Fs...> fields;
  static constexpr std::size_t size = sizeof...(Fs);
};

template <class C, class... Fs>
constexpr RecordDecl<C, Fs...> record(std::string_view name, Fs... fields) {
  static_assert((std::is_same_v<typename Fs::Owner, C> && ...), "every field must belong to the record");
  return RecordDecl<C, Fs...>{name, {{fields}...}};
}

template <class T>
concept Record = requires {
  T::json_record();
};

// Each declaration exists once in the program. A declaration holds pointers,
// which a position-independent program relocates at start-up, page by page;
// a copy per function that reads it (read, write, debug, each alternative)
// multiplied those pages.
template <Record T>
inline constexpr auto record_decl = T::json_record();

// What a record's errors say it expected: "struct Tab", or
// "struct variant PaneNode::Split" for a variant with fields.
struct RecordName {
  std::string_view name;
  std::string_view enum_name;  // empty for a plain record
  std::string text() const {
    if (enum_name.empty()) return fmt::format("struct {}", name);
    return fmt::format("struct variant {}::{}", enum_name, name);
  }
};

namespace detail {

template <class C, class F>
Status read_member(const Member& m, C& out, const ReadContext& cx, const F& f, bool& seen) {
  if (seen) return fail(read_error(cx, start_of(cx, m.value), fmt::format("duplicate field `{}`", f.name)));
  seen = true;
  return f.read_value(m.value, out.*(f.member), cx);
}

// A generic value holds one entry per key: where the tree kept a key twice,
// only its last occurrence counts.
bool superseded(const Object& members, const Member& m);

template <class C, class F>
bool fill_missing(const Value& v, C& out, const ReadContext& cx, const F& f, bool seen, Status& status) {
  if (seen) return true;
  switch (f.presence) {
    case Presence::Default: out.*(f.member) = f.default_value(); return true;
    case Presence::Optional: out.*(f.member) = typename F::Member{}; return true;
    case Presence::Required:
      status = fail(read_error(cx, end_of(cx, v), fmt::format("missing field `{}`", f.name)));
      return false;
  }
  return true;
}

template <class C, class Decl>
Status read_record_object(const Value& v, C& out, const ReadContext& cx, const Decl& decl) {
  constexpr std::size_t N = Decl::size;
  std::array<bool, N> seen{};
  Status status;
  for (const Member& m : v.as_object()) {
    if (!cx.from_text && superseded(v.as_object(), m)) continue;
    bool known = false;
    json::apply(
        [&](const auto&... f) {
          std::size_t i = 0;
          (void)((m.key == f.name ? (known = true, status = read_member(m, out, cx, f, seen[i]), true)
                                  : (++i, false)) ||
                 ...);
        },
        decl.fields);
    if (known && !status) return status;
  }
  json::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        (void)((fill_missing(v, out, cx, f, seen[i++], status)) && ...);
      },
      decl.fields);
  return status;
}

template <class C, class F>
bool read_element(const Value& v, const Array& items, std::size_t i, C& out, const ReadContext& cx, const F& f,
                  const RecordName& name, std::size_t count, Status& status) {
  if (i < items.size()) {
    status = f.read_value(items[i], out.*(f.member), cx);
    return status.has_value();
  }
  if (f.presence == Presence::Default) {
    out.*(f.member) = f.default_value();
    return true;
  }
  status = fail(invalid_length(cx, end_of(cx, v), i, struct_with_elements(name.text(), count)));
  return false;
}

template <class C, class Decl>
Status read_record_array(const Value& v, C& out, const ReadContext& cx, const Decl& decl, const RecordName& name) {
  const Array& items = v.as_array();
  Status status;
  json::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        (void)((read_element(v, items, i++, out, cx, f, name, Decl::size, status)) && ...);
      },
      decl.fields);
  if (!status) return status;
  if (items.size() > Decl::size) return fail(surplus_elements(cx, items, Decl::size));
  return {};
}

}  // namespace detail

// Reads a record from an object or from the array of its field values.
template <class C, class Decl>
Status read_record(const Value& v, C& out, const ReadContext& cx, const Decl& decl, const RecordName& name) {
  if (v.type() == Type::Object) return detail::read_record_object(v, out, cx, decl);
  if (v.type() == Type::Array) return detail::read_record_array(v, out, cx, decl, name);
  return fail(invalid_type(cx, v, name.text()));
}

namespace detail {

bool refuse_duplicate(Reader& r, std::string_view name);
bool refuse_missing(Reader& r, std::string_view name);

template <class Decl, std::size_t... I>
constexpr std::array<std::string_view, Decl::size> field_names(const Decl& decl, std::index_sequence<I...>) {
  return {json::get<I>(decl.fields).name...};
}

// Where each field of a record is found by its key. Keys mostly come in
// declaration order, so the search starts after the field read last.
inline std::size_t find_field(const std::string_view* names, std::size_t count, std::string_view key,
                              std::size_t hint) {
  for (std::size_t i = hint; i < count; ++i)
    if (names[i] == key) return i;
  for (std::size_t i = 0; i < hint && i < count; ++i)
    if (names[i] == key) return i;
  return count;
}

template <class C, class Decl, std::size_t... I>
bool read_field_at(Reader& r, C& out, const Decl& decl, std::size_t index, std::index_sequence<I...>) {
  bool ok = true;
  (void)((index == I
              ? (ok = json::get<I>(decl.fields).read_text_value(r, out.*(json::get<I>(decl.fields).member)), true)
              : false) ||
         ...);
  return ok;
}

template <class C, class F>
bool fill_missing_text(Reader& r, C& out, const F& f, bool seen) {
  if (seen) return true;
  switch (f.presence) {
    case Presence::Default: out.*(f.member) = f.default_value(); return true;
    case Presence::Optional: out.*(f.member) = typename F::Member{}; return true;
    case Presence::Required: return refuse_missing(r, f.name);
  }
  return true;
}

template <class C, class Decl>
bool read_record_object_text(Reader& r, C& out, const Decl& decl) {
  constexpr std::size_t N = Decl::size;
  const auto names = field_names(decl, std::make_index_sequence<N>{});
  if (!r.enter()) return false;
  std::array<bool, N> seen{};
  bool more = false;
  std::string_view key;
  Position key_end;
  std::size_t hint = 0;
  if (!r.object_next(more, true, key, key_end)) return false;
  while (more) {
    const std::size_t i = find_field(names.data(), N, key, hint);
    if (i == N) {
      if (!r.skip_value()) return false;
    } else {
      if (seen[i]) return refuse_duplicate(r, names[i]);
      seen[i] = true;
      hint = i + 1;
      if (!read_field_at(r, out, decl, i, std::make_index_sequence<N>{})) return false;
    }
    if (!r.object_next(more, false, key, key_end)) return false;
  }
  return json::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        return (fill_missing_text(r, out, f, seen[i++]) && ...);
      },
      decl.fields);
}

template <class C, class F>
bool read_element_text(Reader& r, C& out, const F& f, std::size_t i, bool& ended, const RecordName& name,
                       std::size_t count) {
  if (!ended) {
    bool more = false;
    if (!r.array_next(more, i == 0)) return false;
    if (more) return f.read_text_value(r, out.*(f.member));
    ended = true;
  }
  if (f.presence == Presence::Default) {
    out.*(f.member) = f.default_value();
    return true;
  }
  return r.fail(invalid_length(ReadContext{}, r.position(), i, struct_with_elements(name.text(), count)));
}

template <class C, class Decl>
bool read_record_array_text(Reader& r, C& out, const Decl& decl, const RecordName& name) {
  if (!r.enter()) return false;
  bool ended = false;
  const bool ok = json::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        return (read_element_text(r, out, f, i++, ended, name, Decl::size) && ...);
      },
      decl.fields);
  if (!ok) return false;
  return ended || expect_array_end(r, Decl::size == 0);
}

}  // namespace detail

// Reads a record from the text: an object or the array of its field values.
template <class C, class Decl>
bool read_record(Reader& r, C& out, const Decl& decl, const RecordName& name) {
  r.skip_ws();
  if (!r.at_end()) {
    if (r.peek() == '{') return detail::read_record_object_text(r, out, decl);
    if (r.peek() == '[') return detail::read_record_array_text(r, out, decl, name);
  }
  return detail::refuse(r, name.text());
}

template <class C, class Decl>
void write_record(Writer& w, const C& obj, const Decl& decl) {
  w.out += '{';
  bool first = true;
  json::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (!field.written(obj)) return;
          // A key is a declared name, which holds nothing to escape.
          w.out += first ? "\"" : ",\"";
          first = false;
          w.out += field.name;
          w.out += "\":";
          field.write_value(w, obj.*(field.member));
        };
        (one(f), ...);
      },
      decl.fields);
  w.out += '}';
}

// "Name { a: 1, b: \"x\" }", or the bare name for a record without fields.
template <class C, class Decl>
void debug_record(std::string& out, const C& obj, const Decl& decl) {
  out += decl.name;
  if constexpr (Decl::size > 0) {
    out += " { ";
    json::apply(
        [&](const auto&... f) {
          std::size_t i = 0;
          ((out += (i++ ? ", " : ""), out += f.name, out += ": ", f.debug_value(out, obj.*(f.member))), ...);
        },
        decl.fields);
    out += " }";
  }
}

template <Record T>
struct Codec<T> {
  static Status read(const Value& v, T& out, const ReadContext& cx) {
    constexpr const auto& decl = record_decl<T>;
    return read_record(v, out, cx, decl, RecordName{decl.name, {}});
  }
  static bool read(Reader& r, T& out) {
    constexpr const auto& decl = record_decl<T>;
    return read_record(r, out, decl, RecordName{decl.name, {}});
  }
  static void write(Writer& w, const T& obj) {
    constexpr const auto& decl = record_decl<T>;
    write_record(w, obj, decl);
  }
  static void debug(std::string& out, const T& obj) {
    constexpr const auto& decl = record_decl<T>;
    debug_record(out, obj, decl);
  }
};

// ---------------------------------------------------------------------------
// Enumerations without data

template <class E>
struct EnumEntry {
  constexpr EnumEntry(E value_, std::string_view tag_, std::string_view debug_name_ = {}, bool alias_ = false)
      : value(value_), tag(tag_), debug_name(debug_name_), alias(alias_) {}
  E value;
  std::string_view tag;
  std::string_view debug_name;  // the variant's name in debug text; the tag when empty
  bool alias;                   // read only: not listed, never written
};

template <class E, std::size_t N>
struct UnitEnumDecl {
  std::string_view name;
  std::array<EnumEntry<E>, N> entries;
  std::array<std::string_view, N> tags;  // listed tags, in declaration order
  std::size_t tag_count;
};

template <class E, std::size_t N>
constexpr UnitEnumDecl<E, N> unit_enum(std::string_view name, const std::array<EnumEntry<E>, N>& entries) {
  UnitEnumDecl<E, N> decl{name, entries, {}, 0};
  for (const auto& e : entries)
    if (!e.alias) decl.tags[decl.tag_count++] = e.tag;
  return decl;
}

template <class E>
concept UnitEnum = std::is_enum_v<E> && requires(E e) {
  json_enum(e);
};

namespace detail {
// The tag of an enumeration value: a bare string, or an object with one
// member whose value is the variant's content (`content` is nullptr for the
// bare string). From text, a second member is only refused once the first
// has been read, so the caller checks `extra_member_at` after the content.
struct EnumTag {
  std::string_view tag;
  Position tag_end;
  const Value* content = nullptr;
  std::optional<Position> extra_member_at;
};
Status read_enum_tag(const Value& v, const ReadContext& cx, EnumTag& out);
// The same from the text: after a bare tag string `has_content` is false;
// after `{` and the tag's key and colon it is true, and the caller reads the
// content, then closes the object with `close_enum_object`.
struct TextTag {
  std::string_view tag;
  Position tag_end;
  bool has_content = false;
};
bool read_enum_tag(Reader& r, TextTag& out);
bool read_unit_content(Reader& r);
bool close_enum_object(Reader& r);
bool refuse_unknown_variant(Reader& r, const TextTag& t, const std::string_view* tags, std::size_t count);
Status expect_unit_content(const Value* content, const ReadContext& cx);
Status refuse_extra_member(const EnumTag& tag, const ReadContext& cx);
}  // namespace detail

template <UnitEnum E>
inline constexpr auto enum_decl = json_enum(E{});

template <UnitEnum E>
struct Codec<E> {
  static Status read(const Value& v, E& out, const ReadContext& cx) {
    constexpr const auto& d = enum_decl<E>;
    detail::EnumTag t;
    ORVANE_TRY(detail::read_enum_tag(v, cx, t));
    for (const auto& e : d.entries) {
      if (e.tag == t.tag) {
        ORVANE_TRY(detail::expect_unit_content(t.content, cx));
        ORVANE_TRY(detail::refuse_extra_member(t, cx));
        out = e.value;
        return {};
      }
    }
    return fail(unknown_variant(cx, t.tag_end, t.tag, d.tags.data(), d.tag_count));
  }
  static bool read(Reader& r, E& out) {
    constexpr const auto& d = enum_decl<E>;
    detail::TextTag t;
    if (!detail::read_enum_tag(r, t)) return false;
    for (const auto& e : d.entries) {
      if (e.tag == t.tag) {
        if (t.has_content && !(detail::read_unit_content(r) && detail::close_enum_object(r))) return false;
        out = e.value;
        return true;
      }
    }
    return detail::refuse_unknown_variant(r, t, d.tags.data(), d.tag_count);
  }
  static const EnumEntry<E>* entry(E value) {
    constexpr const auto& d = enum_decl<E>;
    for (const auto& e : d.entries)
      if (!e.alias && e.value == value) return &e;
    return nullptr;
  }
  static std::string_view tag(E value) {
    const auto* e = entry(value);
    return e ? e->tag : std::string_view();
  }
  static void write(Writer& w, E value) { write_string(w.out, tag(value)); }
  static void debug(std::string& out, E value) {
    const auto* e = entry(value);
    if (!e) return;
    out += e->debug_name.empty() ? e->tag : e->debug_name;
  }
};

// ---------------------------------------------------------------------------
// Enumerations with data

template <class A>
concept NewtypeAlt = requires {
  A::json_newtype;
};
template <class A>
concept UnitAlt = std::is_empty_v<A> && !Record<A> && !NewtypeAlt<A>;

template <class A>
struct AltDecl {
  using Type = A;
  std::string_view tag;
  std::string_view debug_name;  // the tag when empty
  std::string_view shown() const { return debug_name.empty() ? tag : debug_name; }
};

template <class A>
constexpr AltDecl<A> alt(std::string_view tag, std::string_view debug_name = {}) {
  return AltDecl<A>{tag, debug_name};
}

template <class E, class V, class... Alts>
struct VariantsDecl {
  std::string_view name;
  V E::*member;
  Pack<Alts...> alts;
  std::array<std::string_view, sizeof...(Alts)> tags;
};

template <class E, class V, class... Alts>
constexpr VariantsDecl<E, V, Alts...> variants(std::string_view name, V E::*member, Alts... alts) {
  static_assert(std::is_same_v<V, std::variant<typename Alts::Type...>>,
                "the alternatives must be declared in the order of the variant");
  return VariantsDecl<E, V, Alts...>{name, member, {{alts}...}, {alts.tag...}};
}

template <class T>
concept VariantEnum = requires {
  T::json_variants();
};

template <VariantEnum T>
inline constexpr auto variants_decl = T::json_variants();

namespace detail {
template <class A>
Status read_alt_content(const Value* content, A& out, const ReadContext& cx, std::string_view enum_name,
                        std::string_view variant_name, Position tag_end) {
  if constexpr (UnitAlt<A>) {
    (void)out, (void)enum_name, (void)variant_name, (void)tag_end;
    return expect_unit_content(content, cx);
  } else if constexpr (NewtypeAlt<A>) {
    (void)enum_name, (void)variant_name;
    if (!content) return fail(invalid_type_text(cx, tag_end, "unit variant", "newtype variant"));
    return Codec<decltype(out.value)>::read(*content, out.value, cx);
  } else {
    if (!content) return fail(invalid_type_text(cx, tag_end, "unit variant", "struct variant"));
    constexpr const auto& decl = record_decl<A>;
    return read_record(*content, out, cx, decl, RecordName{variant_name, enum_name});
  }
}
}  // namespace detail

namespace detail {
template <class A>
bool read_alt_text(Reader& r, A& out, bool has_content, std::string_view enum_name, std::string_view variant_name,
                   Position tag_end) {
  if constexpr (UnitAlt<A>) {
    (void)out, (void)enum_name, (void)variant_name, (void)tag_end;
    return !has_content || read_unit_content(r);
  } else if constexpr (NewtypeAlt<A>) {
    (void)enum_name, (void)variant_name;
    if (!has_content) return r.fail(invalid_type_text(ReadContext{}, tag_end, "unit variant", "newtype variant"));
    return read_text(r, out.value);
  } else {
    if (!has_content) return r.fail(invalid_type_text(ReadContext{}, tag_end, "unit variant", "struct variant"));
    constexpr const auto& decl = record_decl<A>;
    return read_record(r, out, decl, RecordName{variant_name, enum_name});
  }
}
}  // namespace detail

template <VariantEnum T>
struct Codec<T> {
  static bool read(Reader& r, T& out) {
    constexpr const auto& d = variants_decl<T>;
    detail::TextTag t;
    if (!detail::read_enum_tag(r, t)) return false;
    bool known = false;
    bool ok = true;
    auto& slot = out.*(d.member);
    json::apply(
        [&](const auto&... a) {
          (void)((a.tag == t.tag ? (known = true, ok = read_alt_text(r, slot, a, t), true) : false) || ...);
        },
        d.alts);
    if (!known) return detail::refuse_unknown_variant(r, t, d.tags.data(), d.tags.size());
    return ok && (!t.has_content || detail::close_enum_object(r));
  }
  template <class V, class A>
  static bool read_alt_text(Reader& r, V& slot, const AltDecl<A>& a, const detail::TextTag& t) {
    constexpr const auto& d = variants_decl<T>;
    A value{};
    if (!detail::read_alt_text(r, value, t.has_content, d.name, a.shown(), t.tag_end)) return false;
    slot = std::move(value);
    return true;
  }
  static Status read(const Value& v, T& out, const ReadContext& cx) {
    constexpr const auto& d = variants_decl<T>;
    detail::EnumTag t;
    ORVANE_TRY(detail::read_enum_tag(v, cx, t));
    bool known = false;
    Status status;
    auto& slot = out.*(d.member);
    json::apply(
        [&](const auto&... a) {
          (void)((a.tag == t.tag ? (known = true, status = read_alt(slot, a, t.content, cx, d.name, t.tag_end), true)
                                 : false) ||
                 ...);
        },
        d.alts);
    if (!known) return fail(unknown_variant(cx, t.tag_end, t.tag, d.tags.data(), d.tags.size()));
    if (!status) return status;
    return detail::refuse_extra_member(t, cx);
  }
  template <class V, class A>
  static Status read_alt(V& slot, const AltDecl<A>& a, const Value* content, const ReadContext& cx,
                         std::string_view enum_name, Position tag_end) {
    A value{};
    ORVANE_TRY(detail::read_alt_content(content, value, cx, enum_name, a.shown(), tag_end));
    slot = std::move(value);
    return {};
  }
  template <class F>
  static void visit_alt(const T& obj, F&& f) {
    constexpr const auto& d = variants_decl<T>;
    const auto& slot = obj.*(d.member);
    json::apply(
        [&](const auto&... a) {
          std::size_t i = 0;
          (void)((slot.index() == i++ ? (f(a, std::get<typename std::decay_t<decltype(a)>::Type>(slot)), true)
                                      : false) ||
                 ...);
        },
        d.alts);
  }
  static void write(Writer& w, const T& obj) {
    visit_alt(obj, [&](const auto& a, const auto& value) {
      using A = std::decay_t<decltype(value)>;
      if constexpr (UnitAlt<A>) {
        write_string(w.out, a.tag);
      } else {
        w.out += '{';
        write_string(w.out, a.tag);
        w.out += ':';
        if constexpr (NewtypeAlt<A>) {
          Codec<decltype(value.value)>::write(w, value.value);
        } else {
          constexpr const auto& decl = record_decl<A>;
          write_record(w, value, decl);
        }
        w.out += '}';
      }
    });
  }
  static void debug(std::string& out, const T& obj) {
    visit_alt(obj, [&](const auto& a, const auto& value) {
      using A = std::decay_t<decltype(value)>;
      if constexpr (UnitAlt<A>) {
        out += a.shown();
      } else if constexpr (NewtypeAlt<A>) {
        out += a.shown();
        out += '(';
        Codec<decltype(value.value)>::debug(out, value.value);
        out += ')';
      } else {
        constexpr const auto& decl = record_decl<A>;
        out += a.shown();
        if constexpr (std::remove_cvref_t<decltype(decl)>::size > 0) {
          // debug_record starts with the record's own name; the variant's
          // name stands in its place. Written in place, so that a long
          // record is never held twice.
          const std::size_t at = out.size();
          debug_record(out, value, decl);
          out.erase(at, decl.name.size());
        }
      }
    });
  }
};

// ---------------------------------------------------------------------------
// Entry points

// Reads a T from JSON text as from_text does, and sets `charged` to what
// the reading charged against its budget: what the value took on the heap,
// growth steps included, so never less than it holds.
template <class T>
Result<T> from_text_charged(std::string_view text, std::size_t& charged) {
  Reader r(text);
  const std::size_t budget = r.budget_left();
  T out{};
  if (!read_text(r, out) || !r.finish()) return fail(r.take_error());
  charged = budget - r.budget_left();
  return out;
}

// Reads a T from JSON text; messages end with the place of the failure.
template <class T>
Result<T> from_text(std::string_view text) {
  std::size_t charged = 0;
  return from_text_charged<T>(text, charged);
}

// Converts a generic value to a T by the same rules, without places.
template <class T>
Result<T> from_value(const Value& value) {
  T out{};
  ORVANE_TRY(Codec<T>::read(value, out, ReadContext{false}));
  return out;
}

// Compact JSON text; fails only for what cannot be written (a path that is
// not UTF-8), with the writer's message.
template <class T>
Result<std::string> to_text(const T& value) {
  Writer w;
  Codec<T>::write(w, value);
  if (w.error) return fail(ErrorKind::InvalidData, std::move(*w.error));
  return std::move(w.out);
}

// The generic value of a T: 32-bit floats are widened to 64 bits.
template <class T>
Result<Value> to_value(const T& value) {
  Writer w;
  w.widen_f32 = true;
  Codec<T>::write(w, value);
  if (w.error) return fail(ErrorKind::InvalidData, std::move(*w.error));
  return parse(w.out);
}

template <class T>
std::string debug_text(const T& value) {
  std::string out;
  Codec<T>::debug(out, value);
  return out;
}

}  // namespace orvane_core::base::json
