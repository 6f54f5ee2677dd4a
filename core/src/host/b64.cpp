/*
 * Converts between bytes and standard base64 text with "+", "/" and "=" padding. encode packs each
 * three bytes into 24 bits and writes four 6-bit symbols, padding a short tail. decode checks the
 * symbols, where "=" stands, the length and the unused bits of the last symbol before it unpacks
 * anything, so only text that encode could have written is accepted. Its error messages give the
 * offending byte's value and offset.
 */
#include "orvane_core/host/b64.h"

#include <array>

#include <fmt/format.h>

namespace orvane_core::host::b64 {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every alphabet character maps to its index 0 to 63; every other byte, "=" among them, maps to
// -1.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
    values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}
constexpr std::array<std::int8_t, 256> VALUES = make_values();

// Only for bytes already checked: a -1 would turn into 0xFFFFFFFF.
std::uint32_t value_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint32_t>(VALUES[static_cast<unsigned char>(text[i])]);
}

base::Error invalid(std::string message) { return base::Error(base::ErrorKind::InvalidData, std::move(message)); }

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Exact size: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  // One leftover byte gives two symbols and "==", two give three symbols and one "=".
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

base::Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  std::size_t symbols = text.size();
  while (symbols > 0 && text[symbols - 1] == '=') --symbols;

  // A byte foreign to base64 is named before a "=" that merely stands too early.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' && VALUES[static_cast<unsigned char>(text[i])] < 0) {
      return base::fail(invalid(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i)));
    }
  }
  // Any "=" before the trailing run is an error: in "QQ=A" it is found at offset 2. The 61 is the
  // byte value of "=".
  if (std::size_t early = text.find('='); early < symbols) {
    return base::fail(invalid(fmt::format("Invalid symbol 61, offset {}.", early)));
  }
  std::size_t tail = symbols % 4;
  // A lone symbol carries only 6 bits, too few for a byte.
  if (tail == 1) return base::fail(invalid(fmt::format("Invalid input length: {}", symbols)));
  std::size_t padding = text.size() - symbols;
  // Padding must bring the text to a multiple of four: 2 "=" after a tail of 2, 1 after 3, none
  // after 0, so unpadded text is refused.
  if (padding != (4 - tail) % 4) return base::fail(invalid("Invalid padding"));

  // An upper bound, since checked text is a multiple of four long; it is trimmed to the bytes
  // written below.
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 4 <= symbols; i += 4) {
    std::uint32_t v = (value_at(text, i) << 18) | (value_at(text, i + 1) << 12) | (value_at(text, i + 2) << 6) |
                      value_at(text, i + 3);
    out[n++] = static_cast<std::uint8_t>(v >> 16);
    out[n++] = static_cast<std::uint8_t>(v >> 8);
    out[n++] = static_cast<std::uint8_t>(v);
  }
  if (tail > 0) {
    std::uint32_t last = value_at(text, symbols - 1);
    // Two symbols carry one byte (4 spare bits), three carry two (2 spare bits).
    std::uint32_t spare_mask = tail == 2 ? 0x0f : 0x03;
    // Set spare bits would let two different texts decode to the same bytes.
    if (last & spare_mask) {
      return base::fail(invalid(fmt::format("Invalid last symbol {}, offset {}.",
                                            static_cast<unsigned char>(text[symbols - 1]), symbols - 1)));
    }
    std::uint32_t v = (value_at(text, i) << 18) | (value_at(text, i + 1) << 12);
    if (tail == 3) v |= last << 6;
    out[n++] = static_cast<std::uint8_t>(v >> 16);
    if (tail == 3) out[n++] = static_cast<std::uint8_t>(v >> 8);
  }
  out.resize(n);
  return out;
}

}  // namespace orvane_core::host::b64
