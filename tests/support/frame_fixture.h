#pragma once
// Frames written out by hand for scripted peers: little-endian length, kind,
// payload. Tests compare against these, never against the library's encoder.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane_core::testing {

inline std::string frame(char kind, std::string_view payload) {
  auto n = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 24), kind};
  out += payload;
  return out;
}

}  // namespace orvane_core::testing
