#pragma once
// JSON forms of command reports.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"
#include "output/output.h"

namespace orvane::commands {

// What a string that is not UTF-8 does to a JSON text: fail it, or show as
// null, as a JSON value shows it.
enum class BadText { Fail, Null };

// A record's JSON text as the writer puts it, between `before` and `after`.
// It is measured first, without being held: a text longer than a report may
// print fails unwritten, and one within it is written once, into room of
// its size.
template <class T>
orvane_core::base::Result<std::string> json_text_of(const T& value, std::string before = {},
                                                    std::string_view after = {}, BadText bad = BadText::Fail) {
  namespace json = orvane_core::base::json;
  json::Writer measure;
  measure.measuring = true;
  measure.limit = output::PRINT_LIMIT;
  json::write(measure, value);
  const std::size_t size = before.size() + measure.written() + after.size();
  if (size > output::PRINT_LIMIT) return orvane_core::base::fail(output::too_long_to_print());
  if (measure.error && bad == BadText::Fail)
    return orvane_core::base::fail(orvane_core::base::ErrorKind::InvalidData, std::move(*measure.error));
  json::Writer w;
  w.out = std::move(before);
  w.out.reserve(size);
  json::write(w, value);
  w.out += after;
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
