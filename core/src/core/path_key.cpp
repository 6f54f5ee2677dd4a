/*
 * Normalizes slash-separated paths into string keys and does parent, prefix, child and name
 * arithmetic on them. path_key drops empty and "." components, keeping a leading "/" and a "."
 * only when it is the first part of a relative path. The other functions expect keys in that form,
 * where the empty key is the relative root and "/" the absolute one.
 */
#include "orvane_core/core/path_key.h"

namespace orvane_core::core {

std::string path_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) key.push_back('/');
  bool first = true;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty()) continue;
    // For example, "./a//b/./c" becomes "./a/b/c", while "/./a" becomes "/a".
    if (part == "." && !(first && !absolute)) {
      first = false;
      continue;
    }
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
    first = false;
  }
  return key;
}

std::optional<std::string> parent_key(std::string_view key) {
  if (key.empty() || key == "/") return std::nullopt;
  const std::size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return std::string("/");
  return std::string(key.substr(0, slash));
}

bool key_starts_with(std::string_view key, std::string_view prefix) {
  // The empty prefix holds every relative key, itself included, and no absolute one. Otherwise the
  // match must end at a component boundary: "a/b" starts with "a", but "ab" does not.
  if (prefix.empty()) return key.empty() || key.front() != '/';
  if (key.substr(0, prefix.size()) != prefix) return false;
  return key.size() == prefix.size() || prefix.back() == '/' || key[prefix.size()] == '/';
}

std::string_view key_below(std::string_view key, std::string_view prefix) {
  if (key.size() <= prefix.size()) return {};
  if (prefix.empty()) return key;
  return key.substr(prefix.back() == '/' ? prefix.size() : prefix.size() + 1);
}

std::string join_key(std::string_view key, std::string_view name) {
  std::string out(key);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string_view key_name(std::string_view key) {
  if (key == "/") return {};
  const std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

}  // namespace orvane_core::core
