#pragma once
// Value readers of the command tree: each turns one value's text into its
// typed value or gives the reason it is refused.

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "cli/parser.h"

namespace orvane::cli::values {

using Read = tl::expected<parser::ArgValue, std::string>;

// Unsigned 64-bit decimal; an optional leading "+".
Read read_u64(std::string_view text);
// The same, from 1 up.
Read read_u64_from_1(std::string_view text);
// The same, from 50 to 3,600,000.
Read read_interval(std::string_view text);
// A 32-bit float in decimal notation, or inf, infinity or nan in any case.
Read read_f32(std::string_view text);
Read read_key(std::string_view text);
Read read_wait_state(std::string_view text);
std::vector<parser::PossibleValue> wait_state_values();

}  // namespace orvane::cli::values
