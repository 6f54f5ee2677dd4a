/*
 * Makes text safe to print on a terminal. It decodes UTF-8 one step at a time, copies printable
 * characters unchanged and writes each control character, and each byte of an invalid sequence, as
 * a backslash escape.
 */
#include "text/visible.h"

#include "orvane_core/base/unicode.h"

namespace orvane::text {
namespace {

namespace unicode = orvane_core::base::unicode;

void append_hex(std::string& out, unsigned value) {
  constexpr char DIGITS[] = "0123456789abcdef";
  out += "\\x";
  // High nibble first, so 0x9b becomes \x9b.
  out += DIGITS[(value >> 4) & 0xf];
  out += DIGITS[value & 0xf];
}

bool acted_on(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unicode::Decoded step = unicode::decode(text, at);
    if (!step.valid) {
      // Each raw byte of the bad sequence gets its own four-character escape, so the offending
      // bytes stay readable.
      for (std::size_t i = 0; i < step.length; ++i) append_hex(out, static_cast<unsigned char>(text[at + i]));
    } else if (!acted_on(step.code_point)) {
      out.append(text, at, step.length);
    } else if (step.code_point == 0x1b) {
      out += "\\e";
    } else if (step.code_point == '\r') {
      out += "\\r";
    } else if (step.code_point == '\n') {
      out += "\\n";
    } else if (step.code_point == '\t') {
      out += "\\t";
    } else {
      append_hex(out, static_cast<unsigned>(step.code_point));
    }
    at += step.length;
  }
  return out;
}

}  // namespace orvane::text
