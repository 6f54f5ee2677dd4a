#pragma once
// JSON forms of command reports.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"
#include "output/output.h"

namespace orvane::commands {

// A record's JSON text as the writer puts it, after `before`, written no
// further than a report may print: a long list past that fails without
// being written whole.
template <class T>
orvane_core::base::Result<std::string> json_text_of(const T& value, std::string before = {}) {
  orvane_core::base::json::Writer w;
  w.out = std::move(before);
  w.limit = output::PRINT_LIMIT;
  orvane_core::base::json::write(w, value);
  if (w.out.size() > output::PRINT_LIMIT) return orvane_core::base::fail(output::too_long_to_print());
  if (w.error) return orvane_core::base::fail(orvane_core::base::ErrorKind::InvalidData, std::move(*w.error));
  return std::move(w.out);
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
