/*
 * Writes debug text. Strings are quoted, with escapes for quotes, backslashes, common controls and
 * invisible or attaching characters. Floats are written in a short decimal or exponent form.
 * append_quoted sends every byte that is not plain printable ASCII through the Unicode decoder and
 * then shown_escaped, and debug_f32 and debug_f64 share one template built on shortest_digits.
 */
#include "orvane_core/base/debug.h"

#include <utf8proc.h>

#include <cmath>

#include "float_text.h"
#include "orvane_core/base/record.h"
#include "orvane_core/base/unicode.h"

namespace orvane_core::base {
namespace {

// Characters that debug text writes as \u{...}: controls, format and
// private-use characters, unassigned code points, separators other than the
// plain space, and combining marks that would attach to the quote before them.
bool shown_escaped(char32_t c) {
  const utf8proc_property_t* prop = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  switch (prop->category) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    case UTF8PROC_CATEGORY_ZS: return c != U' ';
    // Combining marks land here. An Extend character would otherwise join visually with the
    // opening quote or the character before it, so it is escaped.
    default: return prop->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
  }
}

template <class F>
void debug_float(std::string& out, F value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  // The sign is written before the infinity and zero checks, so -inf and -0.0 keep it; NaN never
  // gets a sign.
  if (std::signbit(value)) out += '-';
  F magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    out += "inf";
    return;
  }
  if (magnitude == 0) {
    out += "0.0";
    return;
  }
  auto d = detail::shortest_digits(magnitude);
  // Fixed notation covers 1e-4 up to just below 1e16, and d.point is how many digits stand before
  // the decimal point. For 100 the digits are "1" with point 3, giving "100.0". For 0.00123 the
  // digits are "123" with point -2, giving "0.00123".
  if (magnitude >= F(1e-4) && magnitude < F(1e16)) {
    if (d.point >= d.length) {
      out.append(d.digits, d.length);
      out.append(static_cast<std::size_t>(d.point - d.length), '0');
      out += ".0";
    } else if (d.point > 0) {
      out.append(d.digits, d.point);
      out += '.';
      out.append(d.digits + d.point, d.length - d.point);
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-d.point), '0');
      out.append(d.digits, d.length);
    }
    return;
  }
  // Exponent form keeps one leading digit. For 1.5e-5 the digits are "15" with point -4, so it
  // becomes "1.5e" followed by exponent -5.
  out += d.digits[0];
  if (d.length > 1) {
    out += '.';
    out.append(d.digits + 1, d.length - 1);
  }
  out += 'e';
  detail::append_exponent(out, d.point - 1);
}

}  // namespace

namespace debug {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    // Any other byte starts a decoded character. An invalid sequence becomes the replacement
    // character and is skipped by its decoded length.
    unicode::Decoded d = unicode::decode(text, i);
    char32_t c = d.valid ? d.code_point : unicode::REPLACEMENT;
    i += d.length;
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (shown_escaped(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      unicode::append_utf8(out, c);
    }
  }
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace debug

namespace json {
void debug_f32(std::string& out, float value) { debug_float(out, value); }
void debug_f64(std::string& out, double value) { debug_float(out, value); }
}  // namespace json

}  // namespace orvane_core::base
