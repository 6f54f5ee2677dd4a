#pragma once
// Enumerations without data whose tag a server sends as a field value. A
// value that is neither a tag string nor a one-key object is refused for not
// being a variant identifier, so the message says what was expected there.

#include "orvane_core/base/record.h"

namespace orvane_core::daemon::protocol {

namespace detail {

template <base::json::UnitEnum E>
base::Status read_enum_tag_tree(const base::json::Value& v, E& out, const base::json::ReadContext& cx) {
  using base::json::Type;
  // A generic value keeps the generic reader's wording ("string or map").
  if (cx.from_text && v.type() != Type::String && v.type() != Type::Object)
    return base::fail(base::json::invalid_type(cx, v, "variant identifier"));
  return base::json::Codec<E>::read(v, out, cx);
}

template <base::json::UnitEnum E>
bool read_enum_tag_text(base::json::Reader& r, E& out) {
  r.skip_ws();
  if (r.at_end() || (r.peek() != '"' && r.peek() != '{')) return base::json::detail::refuse(r, "variant identifier");
  return base::json::Codec<E>::read(r, out);
}

}  // namespace detail

template <base::json::UnitEnum E>
inline constexpr base::json::FieldReader<E> read_enum_tag{&detail::read_enum_tag_tree<E>,
                                                          &detail::read_enum_tag_text<E>};

}  // namespace orvane_core::daemon::protocol
