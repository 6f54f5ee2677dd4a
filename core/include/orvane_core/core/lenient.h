#pragma once
// Lenient settings values: a present value that does not fit its type gives
// the type's own default and a warning, so one bad choice never costs the
// rest of a person's settings.

#include <optional>
#include <string_view>
#include <utility>

#include "orvane_core/base/error.h"
#include "orvane_core/base/json.h"
#include "orvane_core/base/record.h"

namespace orvane_core::core::config {

// Target of every diagnostic the settings reader and loader write.
inline constexpr std::string_view LOG_TARGET = "orvane_core::core::config";

// The default a lenient value falls back to: what a type names through an
// ADL function `settings_default(T)`, otherwise its value-initialised form
// (the first value of an enumeration, an empty list, none).
template <class T>
T type_default() {
  if constexpr (requires { settings_default(T{}); }) {
    return settings_default(T{});
  } else {
    return T{};
  }
}

// A copy of the value in which each object holds one member per name: the
// place of its first occurrence with the value of its last, at every level.
base::json::Value collapse_duplicates(const base::json::Value& value);
// Whether some object in the value, at any level, holds a name twice.
bool has_duplicate_keys(const base::json::Value& value);

namespace detail {
// "ignoring invalid config value {value}: {why}; using default".
void warn_invalid_value(const base::json::Value& value, const base::Error& why);
}  // namespace detail

// Field reader of a lenient key. The document has already been read as
// well-formed JSON, so this never fails: a value that does not convert by
// T's own rules (worded without places) is replaced by type_default<T>().
template <class T>
base::Status de_lenient(const base::json::Value& value, T& out, const base::json::ReadContext&) {
  // Most values hold no name twice: those are read as they are, not copied.
  std::optional<base::json::Value> collapsed;
  if (has_duplicate_keys(value)) collapsed = collapse_duplicates(value);
  const base::json::Value& one_per_name = collapsed ? *collapsed : value;
  T converted{};
  auto status = base::json::read(one_per_name, converted, base::json::ReadContext{false});
  if (status) {
    out = std::move(converted);
  } else {
    detail::warn_invalid_value(one_per_name, status.error());
    out = type_default<T>();
  }
  return {};
}

}  // namespace orvane_core::core::config
