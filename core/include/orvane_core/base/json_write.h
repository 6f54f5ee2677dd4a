#pragma once
// Low-level pieces of the JSON writer: compact output, escapes, numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane_core::base::json {

// Appends a JSON string: quote and backslash escaped, U+0000..U+001F as
// \b \t \n \f \r or \u00xx, everything else as raw UTF-8.
void write_string(std::string& out, std::string_view text);
// How many bytes write_string appends for the text, quotes included: what
// printing it costs, known before anything is written.
std::size_t string_size(std::string_view text);

// The same for a text that may hold bytes that are not UTF-8: such a text is
// not written (null stands in its place) and the result is false.
bool write_text(std::string& out, std::string_view text);

// What the writers say about such a text.
inline constexpr const char* INVALID_UTF8_TEXT = "string contains invalid UTF-8 characters";

void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);
// Shortest text that reads back as the same value; whole values get ".0";
// non-finite values are written as null.
void write_f32(std::string& out, float value);
void write_f64(std::string& out, double value);

}  // namespace orvane_core::base::json
