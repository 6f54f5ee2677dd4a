/*
 * Writes a Value as indented JSON, two spaces per level, with one item or member per line. Empty
 * arrays and objects stay on one line as [] and {}. Scalars and strings are left to the compact
 * writer, so numbers and string escapes match to_string exactly. Output is always appended to
 * `out`.
 */
#include "orvane_core/base/json_pretty.h"

#include "orvane_core/base/json_write.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::base::json {

namespace {

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void write_at(std::string& out, const Value& value, int depth) {
  switch (value.type()) {
    case Type::Array: {
      const Array& items = value.as_array();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        indent(out, depth + 1);
        write_at(out, items[i], depth + 1);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      indent(out, depth);
      out += ']';
      return;
    }
    case Type::Object: {
      const Object& members = value.as_object();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < members.size(); ++i) {
        indent(out, depth + 1);
        // As in the compact form: a key cannot be null, so one that is not
        // UTF-8 is written empty.
        const std::string& key = members[i].key;
        // The compact writer's success flag is not consulted, so a bad scalar inside a pretty tree
        // does not stop the output.
        write_string(out, unicode::is_valid_utf8(key) ? std::string_view(key) : std::string_view());
        out += ": ";
        write_at(out, members[i].value, depth + 1);
        out += i + 1 < members.size() ? ",\n" : "\n";
      }
      indent(out, depth);
      out += '}';
      return;
    }
    default: write(out, value);
  }
}

}  // namespace

void write_pretty(std::string& out, const Value& value) { write_at(out, value, 0); }

std::string to_pretty_string(const Value& value) {
  std::string out;
  write_pretty(out, value);
  return out;
}

}  // namespace orvane_core::base::json
