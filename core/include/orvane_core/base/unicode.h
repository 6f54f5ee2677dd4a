#pragma once
// UTF-8 validation and decoding, the Unicode White_Space set and display width.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane_core::base::unicode {

inline constexpr char32_t REPLACEMENT = U'\uFFFD';

bool is_valid_utf8(std::string_view bytes);

// One step of decoding at `offset`: the code point and how many bytes it took.
// An invalid sequence gives valid == false, code point U+FFFD and the length
// of its maximal invalid prefix (at least 1), which is what one U+FFFD
// replaces. At or past the end of `bytes` the length is 0.
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

namespace detail {
Decoded decode_non_ascii(std::string_view bytes, std::size_t offset);
}

// ASCII stays inline: readers call this once per character.
inline Decoded decode(std::string_view bytes, std::size_t offset) {
  if (offset < bytes.size() && static_cast<unsigned char>(bytes[offset]) < 0x80) {
    return {static_cast<char32_t>(bytes[offset]), 1, true};
  }
  return detail::decode_non_ascii(bytes, offset);
}

// Appends the UTF-8 encoding of a code point (surrogates and values past
// U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// The bytes as text, each maximal invalid subsequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// Removes White_Space characters from both ends / the start / the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Columns one character takes: 2 for wide and full-width, 0 for combining
// and control characters, else 1.
std::size_t code_point_width(char32_t code_point);

// Columns a text takes in a terminal, by East Asian Width (wide and
// full-width characters take two, combining and control characters none).
std::size_t display_width(std::string_view text);

}  // namespace orvane_core::base::unicode
