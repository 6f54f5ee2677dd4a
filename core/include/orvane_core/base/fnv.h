#pragma once
// 64-bit FNV-1a: a short, stable hash of a byte string, used where a name has
// to be derived from a path that is too long to use itself.

#include <cstdint>
#include <string_view>

namespace orvane_core::base {

inline constexpr std::uint64_t FNV1A_64_OFFSET_BASIS = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t FNV1A_64_PRIME = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = FNV1A_64_OFFSET_BASIS;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= FNV1A_64_PRIME;
  }
  return hash;
}

}  // namespace orvane_core::base
