#pragma once
// Byte strings inside JSON: standard base64 with "=" padding, read strictly so
// that only the text the encoder would produce is accepted.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/base/error.h"

namespace orvane_core::host::b64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Refusals are InvalidData errors, checked in this order:
//   "Invalid symbol B, offset I."   the first byte that is neither in the
//                                   alphabet nor "="; failing that, the first
//                                   "=" with anything but "=" after it;
//   "Invalid input length: N"       N symbols, N % 4 == 1, cannot be bytes;
//   "Invalid padding"               the "=" run is not exactly what the last
//                                   group needs (missing, short or too long);
//   "Invalid last symbol B, offset I."  the last symbol carries set bits
//                                   beyond the data.
base::Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace orvane_core::host::b64
