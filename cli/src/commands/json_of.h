#pragma once
// A record's JSON form as a value, its numbers as the writer puts them: an
// f32 stays in its shortest form instead of growing the digits of a double.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"

namespace orvane::commands {

template <class T>
orvane_core::base::Result<orvane_core::base::json::Value> json_of(const T& value) {
  ORVANE_TRY_ASSIGN(auto text, orvane_core::base::json::to_text(value));
  return orvane_core::base::json::parse(text);
}

// One member of `object`. Its value is moved out when the object is built:
// a list given as a member is not copied, however long it is.
struct Member {
  Member(const char* key_, orvane_core::base::json::Value value_) : key(key_), value(std::move(value_)) {}
  const char* key;
  mutable orvane_core::base::json::Value value;
};

// An object with these members, in this order.
inline orvane_core::base::json::Value object(std::initializer_list<Member> members) {
  orvane_core::base::json::Value out = orvane_core::base::json::Value::object();
  out.as_object().reserve(members.size());
  for (const Member& m : members) out.push(m.key, std::move(m.value));
  return out;
}

inline orvane_core::base::json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? orvane_core::base::json::Value::string(*text) : orvane_core::base::json::Value();
}

}  // namespace orvane::commands
