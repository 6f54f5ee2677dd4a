#include "orvane_core/base/json.h"

#include <fmt/format.h>

#include "orvane_core/base/unicode.h"

namespace orvane_core::base::json {

namespace {
const std::string EMPTY_STRING;
const Array EMPTY_ARRAY;
const Object EMPTY_OBJECT;
}  // namespace

const std::string& Value::as_string() const {
  const std::string* s = if_string();
  return s ? *s : EMPTY_STRING;
}
const Array& Value::as_array() const {
  const Array* a = if_array();
  return a ? *a : EMPTY_ARRAY;
}
const Object& Value::as_object() const {
  const Object* o = if_object();
  return o ? *o : EMPTY_OBJECT;
}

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

bool write(std::string& out, const Value& value) {
  switch (value.type()) {
    case Type::Null: out += "null"; return true;
    case Type::Bool: out += value.as_bool() ? "true" : "false"; return true;
    case Type::UInt: write_u64(out, value.as_u64()); return true;
    case Type::Int: write_i64(out, value.as_i64()); return true;
    case Type::Float: write_f64(out, value.as_f64()); return true;
    case Type::String: return write_text(out, value.as_string());
    case Type::Array: {
      out += '[';
      bool first = true;
      bool ok = true;
      for (const Value& v : value.as_array()) {
        if (!first) out += ',';
        first = false;
        ok &= write(out, v);
      }
      out += ']';
      return ok;
    }
    case Type::Object: {
      out += '{';
      bool first = true;
      bool ok = true;
      for (const Member& m : value.as_object()) {
        if (!first) out += ',';
        first = false;
        // A key cannot be null: one that is not UTF-8 is written empty.
        if (!unicode::is_valid_utf8(m.key)) {
          ok = false;
          write_string(out, {});
        } else {
          write_string(out, m.key);
        }
        out += ':';
        ok &= write(out, m.value);
      }
      out += '}';
      return ok;
    }
  }
  return true;
}

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace orvane_core::base::json
