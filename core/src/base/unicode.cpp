/*
 * Validates, decodes and encodes UTF-8 and measures text with it. lead_of gives each lead byte's
 * sequence length and second-byte range. detail::decode_non_ascii uses that to return a code
 * point, a length and a validity flag. is_valid_utf8 skips ASCII eight bytes at a time before
 * decoding the rest. The trim functions and display_width walk text through decode, and
 * code_point_width takes its widths from utf8proc.
 */
#include "orvane_core/base/unicode.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace orvane_core::base::unicode {
namespace {

// Well-formed sequences by lead byte: only the second byte has a range other
// than 80..BF, which is what rules out overlongs, surrogates and values past
// U+10FFFF.
struct Lead {
  std::size_t length;  // 0: never starts a sequence
  unsigned char second_low;
  unsigned char second_high;
};

Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
constexpr char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";

}  // namespace

namespace detail {

Decoded decode_non_ascii(std::string_view bytes, std::size_t offset) {
  if (offset >= bytes.size()) return {REPLACEMENT, 0, false};
  const auto first = static_cast<unsigned char>(bytes[offset]);
  if (first < 0x80) return {first, 1, true};
  const Lead lead = lead_of(first);
  if (lead.length == 0) return {REPLACEMENT, 1, false};

  const std::size_t available = bytes.size() - offset;
  // The mask keeps the lead byte's payload bits: length 2 keeps 0xFF >> 3 = 0x1F, and length 4
  // keeps 0xFF >> 5 = 0x07.
  char32_t cp = first & (0xFFu >> (lead.length + 1));
  for (std::size_t i = 1; i < lead.length; ++i) {
    // An invalid sequence reports as its length only the bytes before the one that broke it, so
    // the caller resumes at that byte instead of skipping it.
    if (i >= available) return {REPLACEMENT, i, false};
    const auto b = static_cast<unsigned char>(bytes[offset + i]);
    const unsigned char low = i == 1 ? lead.second_low : 0x80;
    const unsigned char high = i == 1 ? lead.second_high : 0xBF;
    if (b < low || b > high) return {REPLACEMENT, i, false};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, lead.length, true};
}

}  // namespace detail

bool is_valid_utf8(std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    while (i + 8 <= size) {
      std::uint64_t word;
      // memcpy reads the word without an unaligned access. Any set top bit means a byte of 0x80 or
      // more, which the byte loop below then finds.
      std::memcpy(&word, data + i, 8);
      if (word & HIGH_BITS) break;
      i += 8;
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
    if (i == size) break;
    const Decoded d = detail::decode_non_ascii(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past 0x10FFFF cannot be encoded, so they are written as REPLACEMENT.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = REPLACEMENT;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8_lossy(std::string_view bytes) {
  // Valid input is copied unchanged; otherwise each invalid step appends REPLACEMENT_UTF8 in place
  // of the d.length bytes it covers.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Decoded d = decode(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out.append(REPLACEMENT_UTF8);
    }
    i += d.length;
  }
  return out;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode(text, i);
    if (!d.valid || !is_white_space(d.code_point)) break;
    i += d.length;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  // UTF-8 resynchronises at every lead byte, so the last character can be
  // found from the end without decoding what comes before it.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes, the most a four-byte sequence has, to
    // reach its lead byte.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Decoded d = decode(text, start);
    // A character that does not end exactly at end, such as a stray continuation byte, stops the
    // trim just as a non-space does.
    if (!d.valid || start + d.length != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t code_point_width(char32_t cp) {
  // Printable ASCII has width 1 and ASCII controls width 0; utf8proc results below 1 also become
  // 0.
  if (cp < 0x80) return (cp >= 0x20 && cp < 0x7F) ? 1 : 0;
  int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode(text, i);
    width += code_point_width(d.code_point);
    i += d.length;
  }
  return width;
}

}  // namespace orvane_core::base::unicode
