/*
 * Rewrites and inspects parsed JSON trees for repeated object keys, and logs config values that
 * are dropped in favour of a default. collapse_duplicates rebuilds a value recursively so that
 * each key appears once, at the position of its first occurrence, holding the value of its last
 * one. has_duplicate_keys reports whether any object at any depth repeats a key. Both recurse
 * through arrays and objects, and they return scalars unchanged or as false.
 */
#include "orvane_core/core/lenient.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "orvane_core/base/log.h"

namespace orvane_core::core::config {

using base::json::Object;
using base::json::Type;
using base::json::Value;

Value collapse_duplicates(const Value& value) {
  if (value.type() == Type::Array) {
    base::json::Array items;
    items.reserve(value.as_array().size());
    for (const Value& item : value.as_array()) items.push_back(collapse_duplicates(item));
    Value out = Value::array(std::move(items));
    out.set_place(value.place());
    return out;
  }
  if (value.type() != Type::Object) return value;

  Object members;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const base::json::Member& m : value.as_object()) {
    // The index maps a key to its slot in members, and a repeated key overwrites that slot. For
    // example, {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    auto [at, fresh] = index.try_emplace(m.key, members.size());
    if (fresh) {
      members.push_back({m.key, m.key_end, collapse_duplicates(m.value)});
    } else {
      members[at->second].value = collapse_duplicates(m.value);
    }
  }
  Value out = Value::object(std::move(members));
  out.set_place(value.place());
  return out;
}

bool has_duplicate_keys(const Value& value) {
  if (value.type() == Type::Array) {
    for (const Value& item : value.as_array())
      if (has_duplicate_keys(item)) return true;
    return false;
  }
  if (value.type() != Type::Object) return false;
  std::unordered_set<std::string_view> names;
  for (const base::json::Member& m : value.as_object()) {
    if (!names.insert(m.key).second || has_duplicate_keys(m.value)) return true;
  }
  return false;
}

namespace detail {

void warn_invalid_value(const Value& value, const base::Error& why) {
  base::log::warn(LOG_TARGET, "ignoring invalid config value {}: {}; using default", base::json::to_string(value),
                  why.message());
}

}  // namespace detail
}  // namespace orvane_core::core::config
