/*
 * Parses a string made only of ASCII digits into an unsigned 64-bit value, and tells apart empty
 * input, a non-digit and a value too large to fit.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include <tl/expected.hpp>

namespace orvane::text {

enum class DecimalError { Empty, InvalidDigit, TooLarge };

// One or more ASCII digits, nothing else, as an unsigned 64-bit number.
inline tl::expected<std::uint64_t, DecimalError> parse_decimal_u64(std::string_view digits) {
  if (digits.empty()) return tl::unexpected(DecimalError::Empty);
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return tl::unexpected(DecimalError::InvalidDigit);
    auto d = static_cast<std::uint64_t>(c - '0');
    // Overflow is only flagged, so a later non-digit still reports InvalidDigit;
    // 18446744073709551616 sets the flag at its final 6, while ...615 (UINT64_MAX) passes.
    if (value > (UINT64_MAX - d) / 10) too_large = true;
    value = value * 10 + d;
  }
  if (too_large) return tl::unexpected(DecimalError::TooLarge);
  return value;
}

}  // namespace orvane::text
