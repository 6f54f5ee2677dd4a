#pragma once
// Bytes from text and text from bytes, for tests that build payloads and
// frames out of string literals.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_core::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace orvane_core::testing
