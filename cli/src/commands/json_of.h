#pragma once
// JSON forms of command reports.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/report.h"
#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"
#include "output/output.h"

namespace orvane::commands {

using output::BadText;

// A record's JSON as the writer puts it, into a printed form.
template <class T>
void write_json(output::Sink& out, const T& value, BadText bad = BadText::Fail) {
  out.json([&](orvane_core::base::json::Writer& w) { orvane_core::base::json::write(w, value); }, bad);
}

// A record's JSON text between `before` and `after`, as a printed form.
template <class T>
orvane_core::base::Result<std::string> json_text_of(const T& value, std::string_view before = {},
                                                    std::string_view after = {}, BadText bad = BadText::Fail) {
  return output::render([&](output::Sink& out) {
    out.raw(before);
    write_json(out, value, bad);
    out.raw(after);
  });
}

// A record's JSON alone as a report, for a command asked for that form.
template <class T>
orvane_core::base::Result<Report> json_report(const T& value, BadText bad = BadText::Fail) {
  Report report;
  ORVANE_TRY_ASSIGN(report.json_text, json_text_of(value, {}, {}, bad));
  return report;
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
