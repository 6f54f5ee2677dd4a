#pragma once
// Paths compared component by component: "a//b", "a/b/" and "a/./b" are one
// path. A key is the path in that one spelling; nothing is resolved on disk.

#include <optional>
#include <string>
#include <string_view>

namespace orvane_core::core {

// Repeated and trailing separators dropped, and "." components after the
// first; ".." is kept as written.
std::string path_key(std::string_view path);
// The key without its last component; none for "/" and "".
std::optional<std::string> parent_key(std::string_view key);
// `key` lies at or below `prefix`, by whole components.
bool key_starts_with(std::string_view key, std::string_view prefix);
// The part of `key` below `prefix` (which it starts with).
std::string_view key_below(std::string_view key, std::string_view prefix);
// The key with one more component.
std::string join_key(std::string_view key, std::string_view name);
// The last component of a key; empty for "/" and "".
std::string_view key_name(std::string_view key);

}  // namespace orvane_core::core
