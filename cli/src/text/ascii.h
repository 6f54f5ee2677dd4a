#pragma once

#include <string>
#include <string_view>

namespace orvane::text {

// A to Z become a to z; every other byte stays, so offsets are kept.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace orvane::text
