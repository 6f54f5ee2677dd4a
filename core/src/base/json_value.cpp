#include "orvane_core/base/json.h"

#include <fmt/format.h>

namespace orvane_core::base::json {

const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  for (const Member& m : as_object())
    if (m.key == key) found = &m.value;
  return found;
}

void Value::push(std::string key, Value value) {
  as_object().push_back(Member{std::move(key), {}, std::move(value)});
}

std::string at_position(std::string_view message, Position position) {
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

void write(std::string& out, const Value& value) {
  switch (value.type()) {
    case Type::Null: out += "null"; return;
    case Type::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Type::UInt: write_u64(out, value.as_u64()); return;
    case Type::Int: write_i64(out, value.as_i64()); return;
    case Type::Float: write_f64(out, value.as_f64()); return;
    case Type::String: write_string(out, value.as_string()); return;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& v : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write(out, v);
      }
      out += ']';
      return;
    }
    case Type::Object: {
      out += '{';
      bool first = true;
      for (const Member& m : value.as_object()) {
        if (!first) out += ',';
        first = false;
        write_string(out, m.key);
        out += ':';
        write(out, m.value);
      }
      out += '}';
      return;
    }
  }
}

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace orvane_core::base::json
