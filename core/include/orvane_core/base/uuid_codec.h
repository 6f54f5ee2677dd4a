#pragma once
// UUIDs in JSON: a string in any of the four text forms, written in the
// 36-character lower-case form.

#include <string>
#include <string_view>

#include "orvane_core/base/record.h"
#include "orvane_core/base/uuid.h"

namespace orvane_core::base {

// Why a text is not a UUID, in the words of the parse error.
std::string uuid_parse_failure(std::string_view text);

}  // namespace orvane_core::base

namespace orvane_core::base::json {

template <>
struct Codec<Uuid> {
  static Status read(const Value& v, Uuid& out, const ReadContext& cx);
  static bool read(Reader& r, Uuid& out);
  static void write(Writer& w, const Uuid& id);
  // The 36-character form, unquoted.
  static void debug(std::string& out, const Uuid& id);
};

// An identifier that wraps one UUID: JSON is the UUID's, debug text is
// "Name(xxxxxxxx-...)". `T` has a member `uuid` and a static `json_id_name`.
template <class T>
concept UuidId = requires(T t) {
  { t.uuid } -> std::convertible_to<Uuid>;
  T::json_id_name;
};

template <UuidId T>
struct Codec<T> {
  static Status read(const Value& v, T& out, const ReadContext& cx) { return Codec<Uuid>::read(v, out.uuid, cx); }
  static bool read(Reader& r, T& out) { return Codec<Uuid>::read(r, out.uuid); }
  static void write(Writer& w, const T& id) { Codec<Uuid>::write(w, id.uuid); }
  static void debug(std::string& out, const T& id) {
    out += T::json_id_name;
    out += '(';
    Codec<Uuid>::debug(out, id.uuid);
    out += ')';
  }
};

}  // namespace orvane_core::base::json
